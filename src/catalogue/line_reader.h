// Reading the catalogue line by line, from a plain file or through the .dat decryption.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "catalogue/cipher.h"
#include "catalogue/kept_text.h"

namespace qm::catalogue {

// Delivers raw lines (bytes as stored, before decoding and trimming).
class RawLineSource {
 public:
  virtual ~RawLineSource() = default;
  virtual std::string NextLine() = 0;
  // The next line as a view of bytes that `keep` keeps (always the same arena for one source):
  // a plain source hands over its own buffers instead of copying each line.
  virtual std::string_view NextLineKept(TextArena& keep) { return keep.Keep(NextLine()); }
  virtual bool AtEnd() const = 0;
};

// A plain catalogue: a line is everything up to the next LF; carriage returns are dropped
// wherever they stand; a character 26 ends the file.
class PlainLineSource : public RawLineSource {
 public:
  explicit PlainLineSource(std::string data);
  std::string NextLine() override;
  // The first call hands the whole text over to `keep`.
  std::string_view NextLineKept(TextArena& keep) override;
  bool AtEnd() const override;

 private:
  // The next line of text_; a line with carriage returns inside is copied into `copies`.
  std::string_view Next(TextArena& copies);

  std::string data_;
  std::string_view text_;  // data_, or where `keep` holds it once handed over
  bool handedOver_ = false;
  size_t pos_ = 0;
};

// A plain catalogue read from a file a piece at a time into blocks of an arena, which keeps
// them (the catalogue's values are views of them); its lines are those PlainLineSource gives
// for the file's bytes.
class FileLineSource : public RawLineSource {
 public:
  // `chunkSize`: bytes read at a time (tests use small ones).
  explicit FileLineSource(size_t chunkSize = size_t{1} << 20);
  ~FileLineSource() override;
  FileLineSource(const FileLineSource&) = delete;
  FileLineSource& operator=(const FileLineSource&) = delete;
  // Opens `utf8Path`; false when it cannot be opened.
  bool Open(const std::string& utf8Path);
  std::string NextLine() override;
  // The first call hands the blocks read so far over to `keep`; later blocks come from it.
  std::string_view NextLineKept(TextArena& keep) override;
  bool AtEnd() const override { return pos_ >= end_ && finished_; }

 private:
  // Reads more of the file into a new block, behind a copy of the unread bytes (the start of a
  // line); false at the file's end.
  bool Fill();

  struct File;
  std::unique_ptr<File> file_;
  TextArena own_;  // the blocks, until a caller's arena takes them over
  TextArena* blocks_ = &own_;
  char* buf_ = nullptr;
  size_t chunk_;
  size_t pos_ = 0, end_ = 0;  // the unread bytes are buf_[pos_, end_)
  bool finished_ = true;      // nothing is left to read from the file
};

// An encrypted catalogue: lines are decrypted byte by byte up to and including their CR LF.
class DecryptingLineSource : public RawLineSource {
 public:
  // `key` is the password's bytes in the ANSI code page, exactly as typed.
  DecryptingLineSource(std::string cipherText, std::string key);
  std::string NextLine() override;
  bool AtEnd() const override { return cipher_.BytesDone() >= data_.size(); }
  // Percentage of the file consumed, as shown by the decryption window after each line.
  int Progress() const;

 private:
  std::string data_;
  CatalogueCipher cipher_;
};

// The line reader the loader uses: decodes each raw line to UTF-8 (from the ANSI code page, or
// as UTF-8 when the text starts with a UTF-8 byte-order mark) and trims characters 0-32 from
// both ends. The end-of-file state is reported together with the last line.
class CatalogueReader {
 public:
  explicit CatalogueReader(RawLineSource& source) : source_(source) {}
  std::string ReadQMLine(bool& eof);
  // The same as a view of bytes that Kept() keeps.
  std::string_view ReadLine(bool& eof);
  // Everything the lines read so far are views of (the loader hands it to the catalogue).
  TextArena& Kept() { return kept_; }
  bool AtEnd() const { return source_.AtEnd(); }
  // Number of the line read last, counted from 1 (0 before the first).
  int LineNumber() const { return lineNumber_; }
  // Called after every line read (the decryption window updates its progress bar).
  std::function<void()> onLine;

 private:
  RawLineSource& source_;
  TextArena kept_;
  bool first_ = true;
  bool utf8_ = false;
  int lineNumber_ = 0;
};

}  // namespace qm::catalogue
