// What the unpackers share: where decoded bytes go and how a decode ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::engines::rar {

enum class DecodeStatus {
  Ok,
  BadData,   // the packed data is damaged (or was decrypted with a wrong key)
  NoMemory,  // the dictionary the data asks for is over the cap
  Aborted,   // the sink refused more data
  Unsupported,
};

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // False stops the decoder (write error or cancellation).
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

}  // namespace qm::engines::rar
