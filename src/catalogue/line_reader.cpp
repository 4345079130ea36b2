#include "catalogue/line_reader.h"

#include <cstring>
#include <fstream>

#include "base/codepage.h"
#include "base/file_io.h"
#include "base/text.h"

namespace qm::catalogue {

namespace {

// The text of a line into `line`: its bytes without any carriage return.
void AssignWithoutCarriageReturns(std::string& line, const char* p, size_t n) {
  const void* cr = std::memchr(p, '\r', n);
  if (!cr) {
    line.assign(p, n);
    return;
  }
  auto upTo = static_cast<size_t>(static_cast<const char*>(cr) - p);
  line.assign(p, upTo);
  while (upTo < n) {
    size_t from = upTo + 1;  // past the CR
    cr = std::memchr(p + from, '\r', n - from);
    upTo = cr ? static_cast<size_t>(static_cast<const char*>(cr) - p) : n;
    line.append(p + from, upTo - from);
  }
}

bool IsAscii(const std::string& s) {
  const char* p = s.data();
  size_t n = s.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

// Removes characters 0-32 from both ends without making a new string.
void TrimControlInPlace(std::string& s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  s.resize(e);
  size_t b = 0;
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  s.erase(0, b);
}

}  // namespace

PlainLineSource::PlainLineSource(std::string data) : data_(std::move(data)) {
  size_t eofMark = data_.find('\x1a');
  if (eofMark != std::string::npos) data_.resize(eofMark);
}

std::string PlainLineSource::NextLine() {
  std::string line;
  NextLineInto(line);
  return line;
}

void PlainLineSource::NextLineInto(std::string& line) {
  const char* start = data_.data() + pos_;
  const size_t avail = data_.size() - pos_;
  const void* lf = std::memchr(start, '\n', avail);
  const size_t len = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : avail;
  pos_ += lf ? len + 1 : len;
  AssignWithoutCarriageReturns(line, start, len);
}

bool PlainLineSource::AtEnd() const {
  return pos_ >= data_.size();
}

struct FileLineSource::File {
  std::ifstream in;
};

FileLineSource::FileLineSource(size_t chunkSize) : chunk_(chunkSize ? chunkSize : 1) {}

FileLineSource::~FileLineSource() = default;

bool FileLineSource::Open(const std::string& utf8Path) {
  file_ = std::make_unique<File>();
  file_->in.open(U8Path(utf8Path), std::ios::binary);
  if (!file_->in) return false;
  finished_ = false;
  pos_ = end_ = 0;
  Fill();
  return true;
}

bool FileLineSource::Fill() {
  if (finished_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (buf_.size() < end_ + chunk_) buf_.resize(end_ + chunk_);
  file_->in.read(buf_.data() + end_, static_cast<std::streamsize>(chunk_));
  const auto n = static_cast<size_t>(file_->in.gcount());
  if (n == 0) {
    finished_ = true;
    return false;
  }
  // A character 26 ends the file: nothing after it is ever read.
  if (const void* mark = std::memchr(buf_.data() + end_, '\x1a', n)) {
    end_ = static_cast<size_t>(static_cast<const char*>(mark) - buf_.data());
    finished_ = true;
  } else {
    end_ += n;
  }
  return true;
}

std::string FileLineSource::NextLine() {
  std::string line;
  NextLineInto(line);
  return line;
}

void FileLineSource::NextLineInto(std::string& line) {
  size_t scanned = 0;  // unread bytes known to hold no LF
  while (true) {
    const char* start = buf_.data() + pos_;
    const size_t avail = end_ - pos_;
    if (const void* lf = std::memchr(start + scanned, '\n', avail - scanned)) {
      const auto len = static_cast<size_t>(static_cast<const char*>(lf) - start);
      AssignWithoutCarriageReturns(line, start, len);
      pos_ += len + 1;
      break;
    }
    scanned = avail;
    if (!Fill()) {
      AssignWithoutCarriageReturns(line, buf_.data() + pos_, end_ - pos_);
      pos_ = end_;
      break;
    }
  }
  // AtEnd() must know whether a byte is left: keep one in the buffer unless the file is done.
  while (pos_ >= end_ && Fill()) {
  }
}

DecryptingLineSource::DecryptingLineSource(std::string cipherText, std::string key)
    : data_(std::move(cipherText)), cipher_(std::move(key)) {}

std::string DecryptingLineSource::NextLine() {
  std::string line;
  while (!AtEnd()) {
    auto pos = static_cast<size_t>(cipher_.BytesDone());
    line.push_back(static_cast<char>(cipher_.DecryptByte(static_cast<uint8_t>(data_[pos]))));
    size_t n = line.size();
    if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') break;
  }
  return line;
}

int DecryptingLineSource::Progress() const {
  if (data_.empty()) return 0;
  return static_cast<int>(cipher_.BytesDone() * 100 / data_.size());
}

std::string CatalogueReader::ReadQMLine(bool& eof) {
  std::string line;
  ReadQMLine(line, eof);
  return line;
}

void CatalogueReader::ReadQMLine(std::string& line, bool& eof) {
  source_.NextLineInto(line);
  ++lineNumber_;
  if (first_) {
    first_ = false;
    if (StartsWith(line, "\xEF\xBB\xBF")) {
      utf8_ = true;
      line.erase(0, 3);
    }
  }
  eof = source_.AtEnd();
  if (onLine) onLine();
  // ASCII is the same in the ANSI code page and in UTF-8.
  if (!utf8_ && !IsAscii(line)) line = AnsiToUtf8(line);
  TrimControlInPlace(line);
}

}  // namespace qm::catalogue
