#include "catalogue/line_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "base/codepage.h"
#include "base/file_io.h"
#include "base/text.h"
#include "catalogue/byte_search.h"

namespace qm::catalogue {

namespace {

// The text of a line: its bytes without any carriage return. A view of the bytes themselves
// when they hold none but one before the line break (the common case); otherwise a copy in
// `keep`.
// The position of the first LF, or npos.
size_t FindLineFeed(const char* p, size_t n) {
  const void* lf = std::memchr(p, '\n', n);
  return lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : std::string_view::npos;
}

std::string_view WithoutCarriageReturns(const char* p, size_t n, TextArena& keep) {
  if (n > 0 && p[n - 1] == '\r') --n;
  if (!HasByte(std::string_view(p, n), '\r')) return std::string_view(p, n);
  char* out = keep.Allocate(n);
  size_t len = 0;
  for (size_t i = 0; i < n; ++i)
    if (p[i] != '\r') out[len++] = p[i];
  return std::string_view(out, len);
}

// Narrows the view past characters 0-32 at both ends.
std::string_view TrimControlView(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  size_t b = 0;
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  return s.substr(b, e - b);
}

}  // namespace

PlainLineSource::PlainLineSource(std::string data) : data_(std::move(data)) {
  size_t eofMark = data_.find('\x1a');
  if (eofMark != std::string::npos) data_.resize(eofMark);
  text_ = data_;
}

std::string PlainLineSource::NextLine() {
  TextArena copies;  // for a line with carriage returns inside
  return std::string(Next(copies));
}

std::string_view PlainLineSource::NextLineKept(TextArena& keep) {
  if (!handedOver_) {
    text_ = keep.Adopt(std::move(data_));
    handedOver_ = true;
  }
  return Next(keep);
}

std::string_view PlainLineSource::Next(TextArena& copies) {
  const char* start = text_.data() + pos_;
  const size_t avail = text_.size() - pos_;
  size_t len = FindLineFeed(start, avail);
  const bool found = len != std::string_view::npos;
  if (!found) len = avail;
  pos_ += found ? len + 1 : len;
  return WithoutCarriageReturns(start, len, copies);
}

bool PlainLineSource::AtEnd() const {
  return pos_ >= text_.size();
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
  buf_ = nullptr;
  pos_ = end_ = 0;
  Fill();
  return true;
}

bool FileLineSource::Fill() {
  if (finished_) return false;
  // A new block, so that the lines handed out keep their bytes; it is at least twice the
  // unread bytes, so a very long line is copied a bounded number of times.
  const size_t unread = end_ - pos_;
  const size_t room = std::max(chunk_, unread);
  char* block = blocks_->Allocate(unread + room);
  if (unread) std::memcpy(block, buf_ + pos_, unread);
  buf_ = block;
  pos_ = 0;
  end_ = unread;
  file_->in.read(buf_ + end_, static_cast<std::streamsize>(room));
  const auto n = static_cast<size_t>(file_->in.gcount());
  if (n == 0) {
    finished_ = true;
    return false;
  }
  // A character 26 ends the file: nothing after it is ever read.
  if (const void* mark = std::memchr(buf_ + end_, '\x1a', n)) {
    end_ = static_cast<size_t>(static_cast<const char*>(mark) - buf_);
    finished_ = true;
  } else {
    end_ += n;
  }
  return true;
}

std::string FileLineSource::NextLine() {
  return std::string(NextLineKept(*blocks_));
}

std::string_view FileLineSource::NextLineKept(TextArena& keep) {
  if (blocks_ != &keep) {
    keep.Absorb(std::move(own_));
    blocks_ = &keep;
  }
  std::string_view line;
  size_t scanned = 0;  // unread bytes known to hold no LF
  while (true) {
    const char* start = buf_ + pos_;
    const size_t avail = end_ - pos_;
    if (const size_t at = FindLineFeed(start + scanned, avail - scanned);
        at != std::string_view::npos) {
      const size_t len = scanned + at;
      line = WithoutCarriageReturns(start, len, keep);
      pos_ += len + 1;
      break;
    }
    scanned = avail;
    if (!Fill()) {
      line = WithoutCarriageReturns(buf_ + pos_, end_ - pos_, keep);
      pos_ = end_;
      break;
    }
  }
  // AtEnd() must know whether a byte is left: keep one in the buffer unless the file is done.
  while (pos_ >= end_ && Fill()) {
  }
  return line;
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
  return std::string(ReadLine(eof));
}

std::string_view CatalogueReader::ReadLine(bool& eof) {
  std::string_view line = source_.NextLineKept(kept_);
  ++lineNumber_;
  if (first_) {
    first_ = false;
    if (StartsWith(line, "\xEF\xBB\xBF")) {
      utf8_ = true;
      line.remove_prefix(3);
    }
  }
  eof = source_.AtEnd();
  if (onLine) onLine();
  // ASCII is the same in the ANSI code page and in UTF-8.
  if (!utf8_ && !IsAscii(line)) line = kept_.Keep(AnsiToUtf8(line));
  return TrimControlView(line);
}

}  // namespace qm::catalogue
