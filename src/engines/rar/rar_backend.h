// The calls the installation makes on a RAR reader, with the RAR library's result codes. The
// built-in reader (Archive) and the adapter over an external unrar.dll both provide them, so
// the extraction logic is the same with either.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engines/common/entry_writer.h"
#include "engines/rar/entry.h"

namespace qm::engines::rar {

enum class OpenMode { List = 0, Extract = 1 };
enum Operation : int { kSkip = 0, kTest = 1, kExtract = 2 };
enum CallbackMessage : unsigned { kChangeVolume = 0, kProcessData = 1, kNeedPassword = 2 };
enum VolumeRequest : intptr_t { kVolumeAsk = 0, kVolumeNotify = 1 };

// kProcessData: p1 = the block (const uint8_t*), p2 = its byte count; -1 cancels.
// kChangeVolume: p1 = a zero-terminated UTF-8 path in a buffer of kPathBufferSize bytes, p2 =
//   kVolumeNotify when that volume is opened next, kVolumeAsk when it is missing (the callback
//   may put another path into the buffer); -1 stops.
// kNeedPassword: p1 = a buffer of p2 bytes for a zero-terminated UTF-8 password; -1 or an
//   empty password means there is none.
using Callback = std::function<int(unsigned message, intptr_t p1, intptr_t p2)>;
constexpr size_t kPathBufferSize = 2048;

struct Header {
  std::string name;  // UTF-8, "/" between components
  uint64_t unpackedSize = 0;
  uint64_t packedSize = 0;
  uint32_t attributes = 0;
  uint8_t hostOs = 0;
  bool isDirectory = false;
  bool encrypted = false;
  bool solid = false;
  bool splitBefore = false;
  bool splitAfter = false;
  uint32_t crc = 0;
  bool hasMtime = false;
  int64_t mtimeNs = 0;    // since 1970, UTC
  bool unixHost = false;  // packed on Unix: the attributes are permission bits
  unsigned unpackVersion = 0;
  unsigned method = 0;
  uint64_t dictionary = 0;
  // A link entry: its kind and its target as stored. A RAR 3 symbolic link keeps its target
  // in its data: its redirectionTarget is empty.
  Redirection redirection = Redirection::None;
  std::string redirectionTarget;
  bool redirectionToDirectory = false;  // the target is a folder
};

class RarBackend {
 public:
  virtual ~RarBackend() = default;
  // Returns the open result: 0, or kNoMemory, kBadData ("archive header broken"),
  // kBadArchive (not a RAR archive), kOpenError (cannot open the file), kUnknownFormat.
  virtual int Open(const std::string& pathUtf8, OpenMode mode) = 0;
  virtual void SetPassword(const std::string& utf8) = 0;
  virtual void SetCallback(Callback cb) = 0;
  // 0 with the next entry in *out, kEndArchive after the last one, another code on failure.
  virtual int ReadHeader(Header* out) = 0;
  // Skips, tests or extracts the entry of the last ReadHeader. With `destName` set the entry
  // is written to exactly that path; otherwise under `destDir` by its own name.
  virtual int ProcessFile(int operation, const std::string& destDir = {},
                          const std::string& destName = {}) = 0;
  virtual int Close() = 0;
  // What kind of write failure ended the last ProcessFile with kWriteError or kCreateError
  // (WriteFailure::kDiskFull for a full disk), when the reader can tell.
  virtual WriteFailure LastWriteFailure() const { return WriteFailure::kNone; }
  // What to do with a read-only file in the way of an entry. True when the reader can
  // follow the policy itself; a reader that cannot (the external library) fails the entry
  // with kCreateError, and its caller must remove the file and extract the entry again.
  virtual bool SetReadOnlyFiles(ReadOnlyFiles policy) {
    (void)policy;
    return false;
  }
  // Who is told of the changes the reader makes on the disk (see WriteObserver). A reader
  // that writes through the entry writer passes it on; the external library cannot.
  virtual void SetWriteObserver(WriteObserver* observer) { (void)observer; }
  // Why the last call failed, in the reader's own words; empty when it cannot tell.
  virtual std::string Reason() const { return {}; }
  // Whether testing an entry hands every block of its data to the callback (kProcessData) as
  // it is decoded, checked in the end by the result: then the caller may write the files
  // itself, on a thread of its own, while the reader decodes.
  virtual bool HandsOverData() const { return false; }
};

}  // namespace qm::engines::rar
