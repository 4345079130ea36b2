// Finish: the space check, the destination folder, the switch to the progress window and the
// extraction of the package by its kind; ZIP progress; cancellation.
#include <algorithm>

#include "base/text.h"
#include "install/installation.h"
#include "install/progress.h"
#include "script/interpreter.h"

namespace qm::install {

namespace {

// Paths longer than this many characters do not fit the system's classic path buffers.
constexpr size_t kMaxPathCharacters = 259;

// Characters of UTF-8 text as the wide-character API counts them.
size_t Utf16Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;  // a surrogate pair
  }
  return n;
}

std::string ZipFailureText(const engines::zip::EntryResult& r) {
  using Status = engines::zip::EntryResult::Status;
  using engines::zip::EntryError;
  const std::string name = ReplaceAll(r.name, "/", "\\");
  switch (r.status) {
    case Status::kUnsafeName:
      return "Refused to write " + name + ": " + r.message;
    case Status::kWriteError:
      if (r.writeFailure == engines::WriteFailure::kDiskFull)
        return "Not enough disk space to write " + name;
      return "Unable to write " + name + ": " + r.message;
    default:
      break;
  }
  switch (r.decodeError) {
    case EntryError::kPasswordRequired:
      return "A password is needed for " + name;
    case EntryError::kWrongPassword:
    case EntryError::kAuthentication:
      return "Wrong password for " + name;
    case EntryError::kUnsupported:
      return "Unsupported compression method in " + name;
    case EntryError::kCrc:
    case EntryError::kCorrupt:
    case EntryError::kTruncated:
      return "The package is damaged: " + name + " cannot be extracted (" + r.message + ")";
    default:
      return "Unable to extract " + name + ": " + r.message;
  }
}

}  // namespace

void Installation::SwitchToProgress() {
  views_.destination->HideWindow();
  if (!script_.NoProgressWindow) views_.progress->ShowWindow();
}

void Installation::EndFailed() {
  state_.LastOutcome = Outcome::Failed;
  views_.destination->HideWindow();
  views_.main->ShowMain();
  state_.InstallStopped = true;
  views_.progress->HideWindow();
}

void Installation::cmdFinishClick() {
  DestinationView& dest = *views_.destination;
  platform::FileSystem& files = *os_.files;
  state_.UninstallList.clear();
  state_.UninstallListOpen = true;
  files.ChangeDirectory(session_.StartDir);
  state_.LastOutcome = Outcome::Refused;
  struct End {
    Installation& i;
    ~End() {
      i.os_.files->ChangeDirectory(i.session_.StartDir);
      i.state_.UninstallList.clear();
      i.state_.UninstallListOpen = false;
    }
  } end{*this};

  std::string d = dest.PathText();
  // A drive's root keeps its backslash: "D:" alone would name the drive's current folder.
  if (d.size() > 3 && d.back() == '\\') d.pop_back();
  dest.SetPathText(d);
  if (TrimControl(d).empty()) {
    ShowError("Please enter the folder to install to.");
    return;
  }
  if (Utf16Length(d) > kMaxPathCharacters) {
    ShowError("The folder " + d + " is too long: a folder may have at most " +
              std::to_string(kMaxPathCharacters) + " characters.");
    return;
  }

  // Space, in whole megabytes; less than one megabyte is never refused.
  const int64_t required = state_.RequiredKB / 1024;
  int64_t free = 0;
  if (required == 0) {
    free = 1;
  } else {
    const char c = AsciiUpper(d.substr(0, 1))[0];
    if (c >= 'A' && c <= 'Z') {
      if (std::optional<uint64_t> bytes = files.FreeBytes(std::string(1, c) + ":\\"))
        free = static_cast<int64_t>(*bytes / 1024 / 1024);
    }
  }
  if (!(free > required)) {
    ShowError(cat_.LanguageTexts.DISKFREELOW);
    return;
  }

  dest.SetPathReadOnly(true);
  state_.Destination = d;
  if (!script::MakeDir(files, d)) {
    std::string text = "Unable to create the directory " + d;
    if (files.LastFailureWasAccessDenied())
      text +=
          "\r\n\r\nYou do not have the rights to create a folder there. Please choose a folder "
          "you may write to, for example one in your own user folder.";
    ShowError(text);
    return;
  }

  state_.LastOutcome = Outcome::Failed;  // until finishing says otherwise
  state_.FileDone = 0;
  state_.InstallStopped = false;
  dest.SetTimer(true);
  state_.CancelRequested = false;
  views_.progress->EnableCancel(true);
  state_.TimerTicks = 0;
  damaged_.clear();
  extractionFailed_ = false;

  const std::string& kind = state_.FileExt;
  if (kind == kZip) {
    if (!session_.ZipAvailable) {
      ShowError("UnzDll.dll not found!");
      dest.SetTimer(false);
      return;
    }
    ExtractZip(d);
  } else if (kind == kRar) {
    if (!engines_.newRar) {
      ShowError("Unrar.dll not found!");
      dest.SetTimer(false);
      return;
    }
    SwitchToProgress();
    ExtractRARArchive(d);
  } else if (kind == kAce) {
    if (!engines_.ace) {
      ShowError("Unacev2.dll not found!");
      dest.SetTimer(false);
      return;
    }
    SwitchToProgress();
    state_.StartTime = clock_();
    ExtractAce(d);
  } else {
    ShowError("Unknown extension: " + kind);
  }

  dest.SetTimer(false);
  if (!state_.CancelRequested && !state_.InstallStopped && !damaged_.empty()) {
    std::string list;
    for (const std::string& f : damaged_) list += "\r\n" + f;
    ShowError("The installation of " + state_.ProgramTitle +
              " is incomplete. These files are missing or damaged:" + list);
    EndFailed();
  }
  FinishInstall();
}

void Installation::ExtractZip(const std::string& destination) {
  engines::zip::ZipEngine& zip = resources_.Zip();
  state_.SeenDirs.clear();
  SwitchToProgress();
  zip.ExtrBaseDir = destination;
  zip.Password = state_.PasswordText;
  zip.OnProgress = [this](engines::zip::ProgressType kind, const std::string& name, int64_t size) {
    ZipMaster1Progress(kind, name, size);
  };
  std::optional<engines::zip::EntryResult> failure;
  zip.OnEntry = [&](const engines::zip::EntryResult& r) {
    using Status = engines::zip::EntryResult::Status;
    if (failure || r.status == Status::kOk || r.status == Status::kCancelled) return;
    // The first entry that fails stops the extraction.
    failure = r;
    zip.Cancel();
  };
  // Failures are reported here, with the entry's name, not by the engine.
  const bool unattended = zip.Unattended;
  zip.Unattended = true;
  zip.Extract();
  zip.Unattended = unattended;
  zip.OnEntry = nullptr;
  state_.SeenDirs.clear();
  if (state_.CancelRequested) return;
  using engines::zip::ZipErr;
  if (failure) {
    ShowError(ZipFailureText(*failure));
    EndFailed();
  } else if (zip.ErrCode() != ZipErr::kOk && zip.ErrCode() != ZipErr::kNothingToDo) {
    ShowError("Unable to extract " + zip.ZipFileName + ": " + zip.ErrMessage());
    EndFailed();
  }
}

void Installation::ZipMaster1Progress(engines::zip::ProgressType kind, const std::string& name,
                                      int64_t size) {
  ProgressView& v = *views_.progress;
  using engines::zip::ProgressType;
  switch (kind) {
    case ProgressType::NewFile: {
      v.SetCurrentFile(name);
      if (script_.FullUninstall) {
        size_t slash = name.rfind('\\');
        std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
        if (!folder.empty() && std::find(state_.SeenDirs.begin(), state_.SeenDirs.end(), folder) ==
                                   state_.SeenDirs.end()) {
          state_.SeenDirs.push_back(folder);
          state_.UninstallList.push_back(folder);
        }
        state_.UninstallList.push_back(name);
      }
      v.SetCurrentBar(0);
      state_.FileDone = 0;
      state_.FileTotal = size;
      break;
    }
    case ProgressType::ProgressUpdate: {
      state_.TotalDone += size;
      state_.FileDone += size;
      v.SetElapsedText(SecondsToTimeText(state_.TimerTicks));
      ShowProgressCurrent(state_.FileDone, state_.FileTotal);
      ShowProgressTotal(state_.TotalDone / 1024, state_.RequiredKB);
      const int p = v.TotalBar();
      if (state_.FileTotal > 0 && p > 0)
        v.SetEstimatedText(SecondsToTimeText(SecondsLeft(state_.TimerTicks, p)));
      break;
    }
    case ProgressType::TotalSize2Process:
      v.SetTotalBar(0);
      state_.RequiredKB = size / 1024;
      state_.TotalDone = 0;
      break;
    default:
      break;
  }
}

void Installation::DoCancel() {
  if (state_.FileExt == kZip) {
    resources_.Zip().Cancel();
    resources_.Zip().OnProgress = nullptr;
  }
  state_.CancelRequested = true;
  views_.progress->EnableCancel(false);
}

}  // namespace qm::install
