// The RAR reader with the call semantics of the RAR library: open an archive for listing or
// extraction, set a password and a callback, read one entry header after the other and skip,
// test or extract each. Result codes are the library's numbers (see Code in entry.h), so the
// installation logic works the same with this reader and with an external library.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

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
  int64_t mtimeNs = 0;  // since 1970, UTC
  unsigned unpackVersion = 0;
  unsigned method = 0;
  uint64_t dictionary = 0;
  Redirection redirection = Redirection::None;
  std::string redirectionTarget;
};

class Archive {
 public:
  Archive();
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Returns the open result: 0, or kNoMemory, kBadData ("archive header broken"),
  // kBadArchive (not a RAR archive), kOpenError (cannot open the file), kUnknownFormat.
  int Open(const std::string& pathUtf8, OpenMode mode);
  void SetPassword(const std::string& utf8);
  void SetCallback(Callback cb);
  // 0 with the next entry in *out, kEndArchive after the last one, another code on failure.
  int ReadHeader(Header* out);
  // Skips, tests or extracts the entry of the last ReadHeader. With `destName` set the entry
  // is written to exactly that path; otherwise under `destDir` by its own name.
  int ProcessFile(int operation, const std::string& destDir = {}, const std::string& destName = {});
  int Close();

  // Why the last call failed, for messages.
  const std::string& LastError() const { return lastError_; }
  bool IsSolid() const;
  bool IsVolume() const;
  bool HasEncryptedHeaders() const;

  struct Impl;  // the reader's state; internal

 private:
  std::unique_ptr<Impl> impl_;
  std::string lastError_;
};

// Where the volume after `path` is, following the naming of the set ("name.part2.rar" after
// "name.part1.rar", or "name.r00" after "name.rar", "name.r01" after "name.r00").
std::string NextVolumeName(const std::string& path, bool newNumbering);

}  // namespace qm::engines::rar
