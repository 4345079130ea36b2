// ACE packages: one extract call, with the reader reporting every step through four callbacks
// that show its errors, answer its questions and drive the progress display.
#include "base/text.h"
#include "install/installation.h"

namespace qm::install {

namespace ace = engines::ace;

namespace {

// Pairs an ACE error code with its message. The message may hold one "%s", which WithName fills
// with the archive's or the entry's name.
struct ErrorText {
  uint32_t code;
  const char* text;
};

// Messages for records of kTypeGlobal. These are shown after "Error: ", and no name goes into
// them.
constexpr ErrorText kGlobalErrors[] = {
    {ace::kErrorMemory, "not enough memory"},
    {ace::kErrorNetworkSpace, "could not detect available space on network drive"},
};
// Messages for records of kTypeArchive, filled with the archive's name. WithName appends the name
// to a text that has no "%s", with no blank before it.
constexpr ErrorText kArchiveErrors[] = {
    {ace::kErrorArchiveAv, "AV of archive %s invalid"},
    {ace::kErrorOpenArchive, "could not open archive %s for reading"},
    {ace::kErrorReadArchive, "error reading from archive %s"},
    {ace::kErrorArchiveBroken, "archive %s is broken"},
    {ace::kErrorNoFiles, "no files specified"},
    {ace::kErrorNotAce, "file is not an ACE archive"},
    {ace::kErrorArchiveVersion, "this Dll version is not able to handle the archive"},
};
// Messages for records of kTypeArchivedFile, filled with the entry's source file name.
constexpr ErrorText kFileErrors[] = {
    {ace::kErrorNameUsedByDirectory, "could not extract %s: name used by directory"},
    {ace::kErrorWrite, "error writing %s"},
    {ace::kErrorOpenForWriting, "error opening %s for writing"},
    {ace::kErrorMethod, "compression method not known to this Dll version"},
    {ace::kErrorDiskSpace, "not enough space to extract %s"},
    {ace::kErrorCreate, "creation of %s failed (write-protection?)"},
    {ace::kErrorWrongPassword, "wrong password for %s"},
};

// Scans the table in order and returns the first match. It returns nullptr for a code the table
// lacks, and the callers then show "unknown" and answer cancel.
template <size_t N>
const char* Find(const ErrorText (&table)[N], uint32_t code) {
  for (const ErrorText& e : table)
    if (e.code == code) return e.text;
  return nullptr;
}

// A text with a name: in place of "%s", or after the text when it has none.
std::string WithName(const std::string& text, const std::string& name) {
  // Only the first "%s" is replaced: "error writing %s" with "a.txt" gives "error writing a.txt".
  size_t at = text.find("%s");
  if (at == std::string::npos) return text + name;
  return text.substr(0, at) + name + text.substr(at + 2);
}

// Record fields may be null C strings; these become empty strings.
std::string Text(const char* s) {
  return s ? std::string(s) : std::string();
}

// Recovers the Installation stored in the global data's userData. It is null when the record or
// its global data is missing, and the static callbacks then answer cancel.
Installation* Self(const ace::CallbackRecord* r) {
  return r && r->globalData ? static_cast<Installation*>(r->globalData->userData) : nullptr;
}

std::string ArchiveNameOf(const ace::CallbackRecord& r) {
  return r.archiveData ? Text(r.archiveData->archiveName) : std::string();
}

std::string FileNameOf(const ace::CallbackRecord& r) {
  return r.fileData ? Text(r.fileData->sourceFileName) : std::string();
}

}  // namespace

// The reader calls the four callbacks from inside AceExtract, so damaged_ and the password are
// filled before this call returns.
void Installation::ExtractAce(const std::string& destination) {
  int result = ace::AceExtract(*engines_.ace, state_.AceArchivePath, destination,
                               state_.PasswordText, false);
  // A user's cancel ends quietly whatever the result. When callbacks already recorded damaged
  // entries, nothing more is shown here.
  if (state_.CancelRequested || result == ace::kResultOk) return;
  // The callbacks named the entries that failed; a call that ended without naming one (an
  // archive that cannot be read to its end) still leaves the installation incomplete.
  if (damaged_.empty()) {
    ShowError("The installation of " + state_.ProgramTitle +
              " is incomplete: the package could not be extracted completely.");
    EndFailed();
  }
}

// Info records need no action; every one is answered with continue.
int Installation::AceInfoCallback(ace::CallbackRecord*) {
  return ace::kAnswerContinue;
}

// The static entry points forward to the member handlers of the Installation found through Self.
int Installation::AceErrorCallback(ace::CallbackRecord* r) {
  Installation* self = Self(r);
  return self ? self->AceError(*r) : ace::kAnswerCancel;
}

int Installation::AceRequestCallback(ace::CallbackRecord* r) {
  Installation* self = Self(r);
  return self ? self->AceRequest(*r) : ace::kAnswerCancel;
}

int Installation::AceStateCallback(ace::CallbackRecord* r) {
  Installation* self = Self(r);
  return self ? self->AceState(*r) : ace::kAnswerCancel;
}

// A code found in the table shows its message and lets extraction continue. An unknown code shows
// "unknown" and cancels it.
int Installation::AceError(const ace::CallbackRecord& r) {
  switch (r.structureType) {
    case ace::kTypeGlobal: {
      const char* text = Find(kGlobalErrors, r.code);
      ShowError("Error: " + Text(text ? text : "unknown"));
      return text ? ace::kAnswerContinue : ace::kAnswerCancel;
    }
    case ace::kTypeArchive: {
      const char* text = Find(kArchiveErrors, r.code);
      ShowError(WithName(text ? text : "unknown", ArchiveNameOf(r)));
      return text ? ace::kAnswerContinue : ace::kAnswerCancel;
    }
    case ace::kTypeArchivedFile: {
      const char* text = Find(kFileErrors, r.code);
      const std::string name = FileNameOf(r);
      ShowError(WithName(text ? text : "unknown", name));
      // Only named entries go into damaged_, which ExtractAce checks. An entry reported twice is
      // added twice.
      if (!name.empty()) damaged_.push_back(name);
      return text ? ace::kAnswerContinue : ace::kAnswerCancel;
    }
    // These record types have no message table, so the record's own name is shown and extraction
    // is cancelled.
    case ace::kTypeRealFile:
    case ace::kTypeSpace:
    case ace::kTypeSfxFile:
      ShowError(WithName("unknown", Text(r.name)));
      return ace::kAnswerCancel;
    default:
      return ace::kAnswerCancel;
  }
}

int Installation::AceRequest(ace::CallbackRecord& r) {
  switch (r.structureType) {
    case ace::kTypeGlobal:
      ShowError("unknown request");
      return ace::kAnswerCancel;
    case ace::kTypeArchive:
      // Answering no to the next volume gives kAnswerNo, not cancel.
      if (r.code == ace::kRequestNextVolume)
        return views_.prompts->AskYesNo(messageTitle_, "ready to process next volume")
                   ? ace::kAnswerContinue
                   : ace::kAnswerNo;
      ShowError("unknown request");
      return ace::kAnswerCancel;
    case ace::kTypeArchivedFile:
      if (r.code == ace::kRequestPassword) {
        // The previous password is offered as the default. A dismissed dialog or an empty answer
        // clears state_.PasswordText and cancels extraction.
        std::optional<std::string> answer = views_.prompts->AskPassword(
            "Enter password for " + FileNameOf(r), "Enter password", state_.PasswordText);
        state_.PasswordText = answer.value_or(std::string());
        if (state_.PasswordText.empty()) return ace::kAnswerCancel;
        // The reader gets a pointer into state_.PasswordText's buffer. That pointer stays valid
        // only until the string is next assigned.
        r.globalData->decryptPassword = state_.PasswordText.c_str();
        return ace::kAnswerContinue;
      }
      // Overwrites, including system files, are allowed without asking.
      if (r.code == ace::kRequestOverwrite || r.code == ace::kRequestOverwriteSystemFile)
        return ace::kAnswerContinue;
      ShowError("unknown request");
      return ace::kAnswerCancel;
    case ace::kTypeRealFile:
      ShowError("unknown request");
      return ace::kAnswerCancel;
    default:
      return ace::kAnswerCancel;
  }
}

int Installation::AceState(const ace::CallbackRecord& r) {
  // Cancel is checked on every state record, so a cancel takes effect at the next step or progress
  // report.
  if (state_.CancelRequested) return ace::kAnswerCancel;
  if (r.structureType == ace::kTypeArchivedFile && r.code == ace::kStateStartFile) {
    if (r.operation == ace::kOperationExtract) {
      const std::string name = FileNameOf(r);
      views_.progress->SetCurrentFile(name);
      // With a full uninstall, each extracted entry's name is kept for the uninstall list.
      if (script_.FullUninstall) state_.UninstallList.push_back(name);
    }
  } else if (r.structureType == ace::kTypeProgress && r.code == ace::kStateProgress) {
    // Progress records without data are skipped.
    if (const ace::ProgressData* p = r.progress)
      AceShowProgress(
          static_cast<int64_t>(p->totalSize), static_cast<int64_t>(p->totalProcessedSize),
          static_cast<int64_t>(p->fileSize), static_cast<int64_t>(p->fileProcessedSize));
  } else if (r.structureType == ace::kTypeCrcCheck && r.code == ace::kStateCrcCheck &&
             r.crcOk == 0) {
    ShowError("CRC-check error");
    const std::string name = FileNameOf(r);
    if (!name.empty()) damaged_.push_back(name);
  }
  return ace::kAnswerContinue;
}

}  // namespace qm::install
