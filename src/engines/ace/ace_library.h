// The ACE extraction interface the installation uses, in the shape of the classic ACE
// library: an initialisation that registers four callbacks (information, error, request,
// state) with the library-wide settings, and an extract call that reports every step through
// those callbacks and honours their answers. The built-in reader implements it; an external
// UnAceV2.dll can stand in for it on Windows (see LoadAceLibrary).
//
// Texts handed to and from callbacks are UTF-8. Records are plain structs; every pointer in
// them stays valid for the duration of the callback only, except the global data, which is
// the caller's own record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qm::engines {
class WriteObserver;
}

namespace qm::engines::ace {

// Structure types of a callback record.
enum : uint32_t {
  kTypeGlobal = 0,
  kTypeArchive = 1,
  kTypeArchivedFile = 2,
  kTypeRealFile = 3,
  kTypeSpace = 4,
  kTypeSfxFile = 5,
  kTypeProgress = 7,
  kTypeCrcCheck = 8,
};

// Operations named by state notifications.
enum : uint32_t {
  kOperationList = 0,
  kOperationTest = 1,
  kOperationAnalyze = 2,
  kOperationExtract = 3,
};

// Answers of a callback.
enum : int {
  kAnswerContinue = 0,  // yes / continue
  kAnswerNo = 1,
  kAnswerCancel = 2,
};

// Notification codes.
enum : uint32_t {
  // Errors (error callback).
  kErrorMemory = 512,
  kErrorNetworkSpace = 518,
  kErrorArchiveAv = 546,
  kErrorOpenArchive = 550,
  kErrorReadArchive = 552,
  kErrorArchiveBroken = 556,
  kErrorNoFiles = 558,
  kErrorNotAce = 559,
  kErrorArchiveVersion = 561,
  kErrorNameUsedByDirectory = 576,
  kErrorWrite = 580,
  kErrorOpenForWriting = 582,
  kErrorMethod = 586,
  kErrorDiskSpace = 587,
  kErrorCreate = 588,
  // An encrypted entry did not decode with the password given (there is nothing in the
  // archive to check a password against; wrong keys show as damaged data). The built-in
  // reader's own code.
  kErrorWrongPassword = 590,
  // Requests (request callback).
  kRequestNextVolume = 801,
  kRequestOverwrite = 832,
  kRequestPassword = 835,
  kRequestOverwriteSystemFile = 836,
  // States (state callback).
  kStateStartFile = 1040,
  kStateProgress = 1056,
  kStateCrcCheck = 1072,
  // The built-in reader's own: the file (or folder) of the entry in the record is in place.
  // It writes files behind its decoder, so this may come after later entries have started.
  kStateFilePlaced = 1088,
};

// Results of the calls: 0 on success, otherwise the error code that ended the call (one of
// the error codes above) or one of these.
enum : int {
  kResultOk = 0,
  kResultCancelled = 255,
  kResultCrcErrors = 1072,   // every entry was handled, but some failed their check
  kResultNotSupported = -2,  // the library does not offer the call
};

struct CallbackRecord;
using Callback = int (*)(CallbackRecord* record);

// Library-wide settings, registered once by InitDll and shown to every callback as the
// record's global data. A request callback that answers a password request with
// kAnswerContinue points `decryptPassword` at the password to use.
struct GlobalData {
  uint32_t maxArchiveTestBytes = 0;  // how far into a file to look for the main header
  uint32_t maxFileBufferSize = 0;
  char* commentBuffer = nullptr;  // comments are not read; left untouched
  uint32_t commentBufferSize = 0;
  const char* decryptPassword = nullptr;
  const char* tempDir = nullptr;
  Callback info = nullptr;
  Callback error = nullptr;
  Callback request = nullptr;
  Callback state = nullptr;
  void* userData = nullptr;  // for the callbacks' own use
};

struct ArchiveData {
  const char* archiveName = nullptr;  // path of the volume in use
  uint32_t flags = 0;                 // main header flags
  uint32_t host = 0;
  uint32_t versionCreated = 0;
  uint32_t versionExtract = 0;
  uint32_t volumeNumber = 0;
  uint32_t dosTime = 0;
};

struct FileData {
  const char* sourceFileName = nullptr;       // entry name as stored, converted to UTF-8
  const char* destinationFileName = nullptr;  // where it goes (empty until known)
  uint32_t flags = 0;
  uint32_t crc32 = 0;
  uint32_t method = 0;
  uint32_t dictionarySize = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint32_t dosTime = 0;
  uint32_t attributes = 0;
};

struct ProgressData {
  uint64_t totalProcessedSize = 0;  // archive bytes processed (uncompressed)
  uint64_t totalCompressedSize = 0;
  uint64_t totalSize = 0;          // archive total (uncompressed)
  uint64_t fileProcessedSize = 0;  // entry bytes processed
  uint64_t fileCompressedSize = 0;
  uint64_t fileSize = 0;  // entry total
};

struct CallbackRecord {
  uint32_t structureType = 0;
  uint32_t code = 0;
  uint32_t operation = 0;
  GlobalData* globalData = nullptr;
  ArchiveData* archiveData = nullptr;  // types 1, 2, 7, 8
  FileData* fileData = nullptr;        // types 2, 7, 8
  const char* name = nullptr;          // types 3 to 5
  ProgressData* progress = nullptr;    // type 7
  int32_t crcOk = 0;                   // type 8: 1 when the entry's checksum matched
};

// What one extract call is asked to do.
struct ExtractRequest {
  std::string destinationDir;  // UTF-8
  std::string password;        // UTF-8; empty: ask through the request callback when needed
  bool excludePath = false;    // write every entry directly into the destination
  // Told of the changes the built-in reader makes (WriteObserver); an external library cannot.
  WriteObserver* observer = nullptr;
};

class AceLibrary {
 public:
  virtual ~AceLibrary() = default;
  // Registers the settings and callbacks. `init` must outlive the library. Returns 0 on
  // success.
  virtual int InitDll(GlobalData* init) = 0;
  // Extracts the whole archive (all volumes of a set) under the destination directory.
  virtual int Extract(const std::string& archivePath, const ExtractRequest& request) = 0;
  // Decodes and checks every entry (all volumes) without writing anything, reporting like
  // Extract with the test operation; the destination of `request` is not used.
  virtual int Test(const std::string& archivePath, const ExtractRequest& request) {
    (void)archivePath;
    (void)request;
    return kResultNotSupported;
  }
  // "built-in" or the path of the external library.
  virtual std::string Name() const = 0;
  // Whether Extract tells of every entry in place (kStateFilePlaced); a library that does not
  // has an entry in place once the next one starts.
  virtual bool TellsPlacedFiles() const { return false; }
};

// The built-in reader.
std::unique_ptr<AceLibrary> MakeBuiltinAceLibrary();

// The built-in reader's listing and test passes, with the same callbacks (operation 0 and 1
// in the state notifications), for the benchmark and the fuzzer.
int BuiltinList(GlobalData* init, const std::string& archivePath);
int BuiltinTest(GlobalData* init, const std::string& archivePath, const std::string& password);

// Loads the external ACE library from `directory` (empty: by bare name through the system's
// search) when it exists and offers all the calls; otherwise returns nothing and says why.
// Only Windows builds can load one.
std::unique_ptr<AceLibrary> LoadExternalAceLibrary(const std::string& directory,
                                                   std::string* why = nullptr);

// The external library when it can be loaded, else the built-in reader.
std::unique_ptr<AceLibrary> LoadAceLibrary(const std::string& directory);

// The adapter operation of the installation: one extract call with the destination, the
// password and the exclude-path flag.
int AceExtract(AceLibrary& library, const std::string& archivePath,
               const std::string& destinationDir, const std::string& password, bool excludePath);

}  // namespace qm::engines::ace
