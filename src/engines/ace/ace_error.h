// The error every part of the ACE reader throws when the input cannot be read as an archive:
// bad headers, impossible code tables, truncated data. The extraction front turns it into an
// error notification; it never escapes to callers of the public calls.
#pragma once

#include <stdexcept>
#include <string>

namespace qm::engines::ace {

class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& what) : std::runtime_error(what) {}
};

// Thrown for a compression method or mode this reader does not implement.
class UnsupportedMethod : public FormatError {
 public:
  explicit UnsupportedMethod(const std::string& what) : FormatError(what) {}
};

// Where compressed bytes come from: the container hands the decoder one entry's data at a
// time (across volumes, decrypted when needed). Returns the number of bytes placed in `buf`,
// 0 at the end of the entry's data.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual size_t Read(unsigned char* buf, size_t n) = 0;
};

}  // namespace qm::engines::ace
