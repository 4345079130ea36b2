// The ZIP container: central directory (with ZIP64), entry names, and the decoding of one
// entry's data (stored or deflate, traditional or AES encryption) with its CRC-32 or
// authentication code checked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/common/file_time.h"

struct inflate_state;

namespace qm::engines::zip {

struct ZipEntry {
  std::string name;  // UTF-8, separators as stored
  uint16_t flags = 0;
  uint16_t method = 0;  // compression method (the real one for AES entries)
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t size = 0;
  uint64_t localHeaderOffset = 0;
  uint64_t dataOffset = 0;  // where the entry's data begin, after its local header
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  // Modification time as seconds since 1970 (UTC) when the entry carries one; otherwise only
  // the DOS time (local) is known.
  std::optional<int64_t> unixTime;
  uint32_t externalAttributes = 0;
  int aesStrength = 0;  // 0 none, 1..3 for AES-128/192/256
  int aesVersion = 0;   // 1 (AE-1) or 2 (AE-2)
  bool isDirectory = false;
  bool isSymlink = false;  // a Unix symbolic link: its data are its target

  bool encrypted() const { return flags & 1; }
};

// Outcome of decoding one entry.
enum class EntryError {
  kNone,
  kUnsupported,       // compression method or encryption we do not handle
  kPasswordRequired,  // encrypted, no password given
  kWrongPassword,     // check byte or verifier mismatch
  kCrc,               // CRC-32 mismatch
  kAuthentication,    // AES authentication code mismatch
  kCorrupt,           // bad local header, inflate error, size mismatch
  kTruncated,         // data runs past the end of the archive
  kRead,              // read error
  kAborted,           // the sink asked to stop (write error or cancel)
};

const char* EntryErrorText(EntryError e);
// The modification time to give the extracted file: the exact time when the entry carries one
// the file system can hold, otherwise its DOS time (local time).
std::optional<FileTime> ModifiedTime(const ZipEntry& e);
std::string MethodName(const ZipEntry& e);

// Why an archive did not open.
enum class OpenFailure {
  kNone,
  kCannotOpen,   // the file cannot be opened or read
  kNotZip,       // no end of central directory: not a ZIP archive (or cut short)
  kDamaged,      // a directory that does not describe the file
  kUnsupported,  // a layout this reader does not handle (multi-volume)
};

// The passwords to try for `password` (empty: none): the text itself, then its bytes in the
// ANSI code page, with which archivers on Windows often encrypt.
std::vector<std::string> PasswordVariants(const std::string& password);

class ZipArchive {
 public:
  ZipArchive() = default;
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens the archive and reads its central directory. On failure returns false with a
  // reason in `error`.
  bool Open(const std::filesystem::path& path, std::string* error);
  // Opens the file `other` has open, with the entries it read, for another thread to decode
  // from. False when the file cannot be opened again.
  bool OpenLike(const ZipArchive& other);
  void Close();
  bool isOpen() const { return file_ != nullptr; }
  // Why the last Open failed.
  OpenFailure openFailure() const { return openFailure_; }

  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Receives decoded data; returns false to stop decoding (the entry then fails with
  // kAborted).
  using Sink = std::function<bool(const uint8_t* data, size_t size)>;

  // Decodes entry `index`, checking its CRC-32 / authentication code, and passes the data to
  // `sink` in blocks. The passwords are tried in order (the same text in different byte
  // encodings); an empty list means no password. `detail` gets a short explanation.
  EntryError Decode(size_t index, const std::vector<std::string>& passwords, const Sink& sink,
                    std::string* detail = nullptr);

 private:
  bool ReadAt(uint64_t offset, void* buf, size_t size);
  bool ReadCentralDirectory(std::string* error);
  // Checks that the entries the directory lists are what the file holds: each local header
  // where its record says, no two entries sharing data, no unlisted entries at the start, and
  // sizes the data can account for. `archiveStart` is where the archive begins in the file,
  // `directoryStart` where its central directory begins.
  bool CheckLayout(uint64_t archiveStart, uint64_t directoryStart, std::string* error);

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  OpenFailure openFailure_ = OpenFailure::kNone;
  uint64_t fileSize_ = 0;
  std::vector<ZipEntry> entries_;
  std::vector<uint8_t> inBuf_;
  std::vector<uint8_t> outBuf_;
  // ISA-L's inflate state, kept between entries.
  struct InflaterDeleter {
    void operator()(inflate_state* s) const;
  };
  std::unique_ptr<inflate_state, InflaterDeleter> inflater_;
};

// Opens a file for reading or writing by a path that may hold any Unicode name.
std::FILE* OpenFile(const std::filesystem::path& path, bool write);

}  // namespace qm::engines::zip
