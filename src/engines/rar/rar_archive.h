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
#include "engines/rar/rar_backend.h"

namespace qm::engines::rar {

class Archive : public RarBackend {
 public:
  Archive();
  ~Archive() override;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  int Open(const std::string& pathUtf8, OpenMode mode) override;
  void SetPassword(const std::string& utf8) override;
  void SetCallback(Callback cb) override;
  int ReadHeader(Header* out) override;
  int ProcessFile(int operation, const std::string& destDir = {},
                  const std::string& destName = {}) override;
  int Close() override;
  WriteFailure LastWriteFailure() const override;

  // What to do with a read-only file in the way of an entry. By default it is kept and the
  // entry fails with kCreateError, as with the RAR library; the caller may then remove it and
  // extract the entry again.
  bool SetReadOnlyFiles(ReadOnlyFiles policy) override;
  void SetWriteObserver(WriteObserver* observer) override;
  std::string Reason() const override { return lastError_; }
  bool HandsOverData() const override { return true; }

  // Why the last call failed, for messages.
  const std::string& LastError() const { return lastError_; }
  bool IsSolid() const;
  bool IsVolume() const;
  bool HasEncryptedHeaders() const;

  struct Impl;  // the reader's state; internal

 private:
  std::unique_ptr<Impl> impl_;
  std::string lastError_;
  ReadOnlyFiles readOnlyFiles_ = ReadOnlyFiles::kRefuse;
  WriteObserver* observer_ = nullptr;
};

// Where the volume after `path` is, following the naming of the set ("name.part2.rar" after
// "name.part1.rar", or "name.r00" after "name.rar", "name.r01" after "name.r00").
std::string NextVolumeName(const std::string& path, bool newNumbering);

}  // namespace qm::engines::rar
