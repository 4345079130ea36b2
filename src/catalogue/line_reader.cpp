#include "catalogue/line_reader.h"

#include "base/codepage.h"
#include "base/text.h"

namespace qm::catalogue {

PlainLineSource::PlainLineSource(std::string data) : data_(std::move(data)) {
  size_t eofMark = data_.find('\x1a');
  if (eofMark != std::string::npos) data_.resize(eofMark);
}

std::string PlainLineSource::NextLine() {
  std::string line;
  size_t lf = data_.find('\n', pos_);
  size_t end = lf == std::string::npos ? data_.size() : lf;
  line.reserve(end - pos_);
  for (size_t i = pos_; i < end; ++i)
    if (data_[i] != '\r') line.push_back(data_[i]);
  pos_ = lf == std::string::npos ? data_.size() : lf + 1;
  return line;
}

bool PlainLineSource::AtEnd() const {
  return pos_ >= data_.size();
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
  std::string raw = source_.NextLine();
  if (first_) {
    first_ = false;
    if (StartsWith(raw, "\xEF\xBB\xBF")) {
      utf8_ = true;
      raw.erase(0, 3);
    }
  }
  eof = source_.AtEnd();
  if (onLine) onLine();
  return TrimControl(utf8_ ? raw : AnsiToUtf8(raw));
}

}  // namespace qm::catalogue
