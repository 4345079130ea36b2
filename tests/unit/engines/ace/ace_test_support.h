// Helpers for the ACE engine tests: sample paths, a recording callback set, MD5 of files.
#pragma once

#include <gcrypt.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engines/ace/ace_container.h"
#include "engines/ace/ace_library.h"
#include "engines/common/safe_path.h"
#include "sample_folder.h"

namespace qm::engines::ace::testing {

namespace fs = std::filesystem;

inline fs::path SampleDir() {
  return qm::test::SamplePath("ace");
}
inline std::string Sample(const std::string& rel) {
  return PathToUtf8(SampleDir() / rel);
}

inline std::vector<unsigned char> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
}
inline void WriteAll(const fs::path& p, const std::vector<unsigned char>& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline std::string Md5Hex(const fs::path& p) {
  gcry_check_version(nullptr);
  std::vector<unsigned char> data = ReadAll(p);
  unsigned char digest[16];
  gcry_md_hash_buffer(GCRY_MD_MD5, digest, data.data(), data.size());
  std::string hex;
  char buf[3];
  for (unsigned char c : digest) {
    std::snprintf(buf, sizeof(buf), "%02x", c);
    hex += buf;
  }
  return hex;
}

// "name -> md5" from a NAME.md5 list.
inline std::map<std::string, std::string> ReadMd5List(const fs::path& p) {
  std::map<std::string, std::string> m;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 34) m[line.substr(34)] = line.substr(0, 32);
  }
  return m;
}

// Every regular file under `root`, as "a/b/c" relative names.
inline std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string name = PathToUtf8(fs::relative(e.path(), root));
    std::replace(name.begin(), name.end(), '\\', '/');
    names.push_back(name);
  }
  return names;
}

// An entry of a stored (uncompressed) archive made by WriteStoredAce.
struct StoredEntry {
  std::string name;  // as the archiver stores it: a backslash between folders
  std::string data;
  uint32_t attributes = 0x20;  // 0x01: read-only
  bool badChecksum = false;    // store a checksum that does not match the data
};

// The time of every entry of WriteStoredAce's archives, in DOS form: 2020-01-02 03:04:06.
constexpr uint32_t kStoredAceTime =
    (40u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 3u;

// Writes a one-volume, non-solid archive holding `entries` stored.
inline void WriteStoredAce(const fs::path& path, const std::vector<StoredEntry>& entries) {
  std::string out;
  auto put16 = [](std::string& b, uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::string& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
  };
  auto block = [&](const std::string& b) {
    put16(out, AceCrc32(kCrcStart, b.data(), b.size()) & 0xFFFF);
    put16(out, static_cast<uint32_t>(b.size()));
    out += b;
  };
  const uint32_t dosTime = kStoredAceTime;
  std::string main;
  main += '\0';    // main header
  put16(main, 0);  // flags
  main += "**ACE**";
  main += '\x14';  // needs version 2.0
  main += '\x14';  // made by version 2.0
  main += '\x02';  // host: Win32
  main += '\0';    // volume number
  put32(main, dosTime);
  main.append(8, '\0');  // reserved
  block(main);
  for (const StoredEntry& e : entries) {
    const uint32_t size = static_cast<uint32_t>(e.data.size());
    uint32_t crc = AceCrc32(kCrcStart, e.data.data(), e.data.size());
    if (e.badChecksum) crc ^= 1;
    std::string file;
    file += '\x01';       // file header
    put16(file, 0x0001);  // flags: data follow
    put32(file, size);    // packed size
    put32(file, size);    // size
    put32(file, dosTime);
    put32(file, e.attributes);
    put32(file, crc);
    file += '\0';    // method: stored
    file += '\0';    // quality
    put16(file, 0);  // parameters
    put16(file, 0);  // reserved
    put16(file, static_cast<uint32_t>(e.name.size()));
    file += e.name;
    block(file);
    out += e.data;
  }
  std::ofstream f(path, std::ios::binary);
  f.write(out.data(), static_cast<std::streamsize>(out.size()));
}

struct Event {
  uint32_t type;
  uint32_t code;
  uint32_t operation;
  std::string name;
  int32_t crcOk;
  ProgressData progress;
};

// Records every notification and answers from a per-code table (default: continue).
class Recorder {
 public:
  Recorder() {
    global_.maxArchiveTestBytes = 0x1FFFF;
    global_.maxFileBufferSize = 0x2FFFF;
    global_.info = &Recorder::On;
    global_.error = &Recorder::On;
    global_.request = &Recorder::On;
    global_.state = &Recorder::On;
    global_.userData = this;
  }
  GlobalData* Global() { return &global_; }

  std::vector<Event> events;
  std::map<uint32_t, int> answers;                  // code -> answer
  std::vector<std::string> passwords;               // answers to password requests, in turn
  int answerAfterProgress = -1;                     // answer of the nth progress notification...
  int progressCount = 0;                            // ...counting from 1
  std::function<int(const Event&)> answerCrcCheck;  // answers checksum notifications when set

  std::vector<Event> With(uint32_t code) const {
    std::vector<Event> r;
    for (const Event& e : events)
      if (e.code == code) r.push_back(e);
    return r;
  }

 private:
  static int On(CallbackRecord* r) {
    auto* self = static_cast<Recorder*>(r->globalData->userData);
    Event e{r->structureType, r->code, r->operation, "", r->crcOk, {}};
    if (r->fileData && r->fileData->sourceFileName)
      e.name = r->fileData->sourceFileName;
    else if (r->archiveData && r->archiveData->archiveName)
      e.name = r->archiveData->archiveName;
    if (r->progress) e.progress = *r->progress;
    self->events.push_back(e);
    if (r->code == kStateProgress) {
      ++self->progressCount;
      if (self->answerAfterProgress > 0 && self->progressCount == self->answerAfterProgress)
        return kAnswerCancel;
    }
    if (r->code == kStateCrcCheck && self->answerCrcCheck) return self->answerCrcCheck(e);
    if (r->code == kRequestPassword && self->passwordsGiven_ < self->passwords.size()) {
      r->globalData->decryptPassword = self->passwords[self->passwordsGiven_++].c_str();
      return kAnswerContinue;
    }
    auto it = self->answers.find(r->code);
    return it == self->answers.end() ? kAnswerContinue : it->second;
  }

  GlobalData global_;
  size_t passwordsGiven_ = 0;
};

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& tag) {
    static int counter = 0;
    path_ =
        fs::temp_directory_path() / ("qm-ace-" + tag + "-" + std::to_string(++counter) + "-" +
                                     std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFF));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  std::string Utf8() const { return PathToUtf8(path_); }

 private:
  fs::path path_;
};

}  // namespace qm::engines::ace::testing
