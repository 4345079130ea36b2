// RAR packages: one entry after the other, replacing read-only files already there, with the
// reader's data notifications driving the progress display.
#include "base/text.h"
#include "install/installation.h"

namespace qm::install {

namespace rar = engines::rar;

namespace {

std::string OpenReason(int code) {
  // Codes outside these four give an empty reason.
  switch (code) {
    case rar::kNoMemory:
      return "Not enough memory to initialize data structures";
    case rar::kBadData:
      return "Archive header broken";
    case rar::kBadArchive:
      return "File is not valid RAR archive";
    case rar::kOpenError:
      return "File open error";
    default:
      return {};
  }
}

std::string ArchiveName(const std::string& path) {
  // Both kinds of separator count, and a path without either is returned whole.
  size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// What went wrong with an entry, for the message that stops the installation.
std::string EntryFailureText(int code, engines::WriteFailure write, const std::string& name,
                             const std::string& archive) {
  // A create or write failure is reported as lack of disk space when the writer saw a full disk,
  // before the texts for each code.
  if ((code == rar::kWriteError || code == rar::kCreateError) &&
      write == engines::WriteFailure::kDiskFull)
    return "Not enough disk space to write " + name;
  switch (code) {
    case rar::kMissingPassword:
      return "A password is needed for " + ArchiveName(archive);
    case rar::kBadPassword:
      return "Wrong password for " + ArchiveName(archive);
    case rar::kNoMemory:
      return "Not enough memory to extract " + name;
    case rar::kUnknownFormat:
      return "Unsupported compression method in " + name;
    case rar::kCreateError:
      return "Unable to create " + name;
    case rar::kWriteError:
      return "Unable to write " + name;
    case rar::kOpenError:
      return "Unable to open the next volume of " + ArchiveName(archive) + " for " + name;
    case rar::kReadError:
      return "Unable to read " + ArchiveName(archive) + " while extracting " + name;
    default:
      return "Unable to extract " + name + " (error " + std::to_string(code) + ")";
  }
}

}  // namespace

int Installation::RarProgressCallback(unsigned message, intptr_t, intptr_t p2) {
  // Only data notifications are handled; every other message is answered with 0.
  if (message != rar::kProcessData) return 0;
  // While RarBackTo skips toward an entry, data notifications are answered with 1 but not counted.
  if (!state_.RarProgressActive) return 1;
  state_.FileDone += p2;
  views_.destination->Repaint();
  Pump();
  ShowProgressCurrent(state_.FileDone, static_cast<int64_t>(state_.RarCurrentSize));
  // p2 is the bytes of this block, and the total adds each block in kilobytes on its own, so a
  // block under 1024 bytes adds nothing.
  state_.TotalDone += p2 / 1024;
  ShowProgressTotal(state_.TotalDone, state_.RequiredKB);
  // Without a required size the clock counts as half done; a share that rounds to 0 becomes 1 so
  // an estimate can be made.
  int percent = 50;
  if (state_.RequiredKB > 0) {
    percent = static_cast<int>(state_.TotalDone * 100 / state_.RequiredKB);
    if (percent == 0) percent = 1;
  }
  ShowClockTimes(percent);
  views_.destination->Repaint();
  Pump();
  return 1;
}

void Installation::ExtractRARArchive(const std::string& destination) {
  ProgressView& v = *views_.progress;
  // Counting is turned on and the totals reset before the archive opens; StartTime is the point
  // the clock times are measured from.
  state_.RarProgressActive = true;
  state_.TotalDone = 0;
  v.SetTotalBar(0);
  state_.StartTime = clock_();
  const std::string archive = PackagePath();

  std::unique_ptr<rar::RarBackend> handle = engines_.newRar();
  // The password and the progress callback are set only after Open succeeds; RarBackTo repeats the
  // same steps for its new handle.
  auto open = [&](rar::RarBackend& r) {
    int result = r.Open(archive, rar::OpenMode::Extract);
    if (result != 0) return result;
    if (!state_.PasswordText.empty()) r.SetPassword(state_.PasswordText);
    r.SetCallback([this](unsigned message, intptr_t p1, intptr_t p2) {
      return RarProgressCallback(message, p1, p2);
    });
    return 0;
  };
  if (int r = open(*handle); r != 0) {
    ShowError("Unable to open rar archive: " + OpenReason(r) + "!");
    EndFailed();
    return;
  }
  // prefix is the destination ending in exactly one backslash (an empty destination stays empty),
  // used to build each entry's full path.
  const std::string prefix =
      destination.empty() || destination.back() == '\\' ? destination : destination + "\\";
  platform::FileSystem& files = *os_.files;

  int r = 0;
  do {
    rar::Header h;
    r = handle->ReadHeader(&h);
    // Names in the archive may use '/'; the converted name is used for display, for the uninstall
    // list and for file checks, while RarBackTo gets the name as stored.
    const std::string name = ReplaceAll(h.name, "/", "\\");
    // The end of the archive is neither shown nor listed as an entry.
    if (r != rar::kEndArchive) {
      v.SetCurrentBar(0);
      v.SetCurrentFile(name);
      // Entry names are recorded for the uninstaller only when FullUninstall is set.
      if (script_.FullUninstall) state_.UninstallList.push_back(name);
      state_.FileDone = 0;
      state_.RarCurrentSize = h.unpackedSize;
      Pump();
    }
    // Extraction runs only after a good header; a header error keeps its code for the checks
    // below.
    if (r == 0) r = handle->ProcessFile(rar::kExtract, destination);
    // A bad-data or create error over an existing file is taken as a clash with the file already
    // there, and the extraction is tried again.
    if ((r == rar::kBadData || r == rar::kCreateError) && files.FileExists(prefix + name)) {
      if (files.IsReadOnly(prefix + name)) {
        // An old read-only copy is deleted, and the entry written again from a fresh start.
        files.ClearAttributes(prefix + name);
        if (files.Delete(prefix + name)) {
          // RarBackTo reopens the archive at this entry so the retry below extracts it again; when
          // it cannot reopen, it has already ended the installation.
          if (!RarBackTo(h.name, handle)) return;
        } else {
          ShowError("Unable to overwrite " + prefix + name + "!");
          damaged_.push_back(name);
        }
      }
      r = handle->ProcessFile(rar::kExtract, destination);
      // A file that could not be replaced was already reported.
      if (r == rar::kCreateError && !damaged_.empty() && damaged_.back() == name) r = 0;
    }
    // Bad data that is still there after the retry ends the installation.
    if (r == rar::kBadData) {
      ShowError("An Error occured during extracting of " + name +
                "!\r\nRARProcessFile: " + std::to_string(r));
      EndFailed();
      return;
    }
    if (r != 0 && r != rar::kEndArchive) {
      // Every other failure also stops the installation, with its reason.
      ShowError(EntryFailureText(r, handle->LastWriteFailure(), name, archive));
      handle->Close();
      EndFailed();
      return;
    }
    Pump();
  } while (r == 0 && !state_.CancelRequested);

  // A cancel is reported and the archive is still closed. If the close fails, both windows are
  // hidden and the main window comes back.
  if (state_.CancelRequested) ShowInformation(cat_.LanguageTexts.CANCELMSG);
  if (handle->Close() != 0) {
    ShowError("Unable to close rar archive!");
    views_.destination->HideWindow();
    views_.progress->HideWindow();
    views_.main->ShowMain();
  }
}

bool Installation::RarBackTo(const std::string& name, std::unique_ptr<rar::RarBackend>& handle) {
  // Data decompressed while skipping (solid archives) is not counted.
  state_.RarProgressActive = false;
  if (handle->Close() != 0) ShowError("Unable to close rar archive!");
  const std::string archive = PackagePath();
  // The new handle replaces the caller's handle through the reference, so ExtractRARArchive goes
  // on reading from it.
  handle = engines_.newRar();
  int r = handle->Open(archive, rar::OpenMode::Extract);
  if (r != 0) {
    ShowError("RarBackTo - Unable to open rar archive: " + OpenReason(r) + "!");
    EndFailed();
    return false;
  }
  if (!state_.PasswordText.empty()) handle->SetPassword(state_.PasswordText);
  handle->SetCallback([this](unsigned message, intptr_t p1, intptr_t p2) {
    return RarProgressCallback(message, p1, p2);
  });
  for (;;) {
    rar::Header h;
    // Headers are skipped until one carries `name`. Stopping there leaves that entry's data
    // unread, so the caller's next ProcessFile extracts it; a read or skip error also ends the
    // search.
    if (handle->ReadHeader(&h) != 0 || h.name == name) break;
    if (handle->ProcessFile(rar::kSkip) != 0) break;
  }
  state_.RarProgressActive = true;
  return true;
}

}  // namespace qm::install
