#include "engines/rar/entry.h"

#include <zlib.h>

namespace qm::engines::rar {

bool VolumeFile::Open(const std::filesystem::path& path) {
  Close();
#ifdef _WIN32
  f_ = _wfopen(path.c_str(), L"rb");
#else
  f_ = std::fopen(path.c_str(), "rb");
#endif
  if (!f_) return false;
  if (std::fseek(f_, 0, SEEK_END) != 0) {
    Close();
    return false;
  }
#ifdef _WIN32
  long long end = _ftelli64(f_);
#else
  long long end = ftello(f_);
#endif
  if (end < 0) {
    Close();
    return false;
  }
  size_ = uint64_t(end);
  pos_ = size_;
  return Seek(0);
}

void VolumeFile::Close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  pos_ = size_ = 0;
}

bool VolumeFile::Seek(uint64_t pos) {
  if (!f_) return false;
  if (pos == pos_) return true;
#ifdef _WIN32
  int r = _fseeki64(f_, (long long)pos, SEEK_SET);
#else
  int r = fseeko(f_, off_t(pos), SEEK_SET);
#endif
  if (r != 0) return false;
  pos_ = pos;
  return true;
}

bool VolumeFile::ReadExact(void* buf, size_t n) {
  if (!f_) return false;
  size_t got = std::fread(buf, 1, n, f_);
  pos_ += got;
  return got == n;
}

long VolumeFile::ReadSome(void* buf, size_t n) {
  if (!f_) return -1;
  size_t got = std::fread(buf, 1, n, f_);
  pos_ += got;
  if (got == 0 && std::ferror(f_)) return -1;
  return long(got);
}

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
  while (size > 0) {
    unsigned chunk = size > 0x40000000 ? 0x40000000u : unsigned(size);
    crc = uint32_t(::crc32(crc, data, chunk));
    data += chunk;
    size -= chunk;
  }
  return crc;
}

}  // namespace qm::engines::rar
