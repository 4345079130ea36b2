// Scripted archive readers for the installation tests: a RAR reader whose entries, results and
// data notifications are given by the test, and an ACE reader that calls the callbacks a test
// lists.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/ace/ace_library.h"
#include "engines/rar/rar_backend.h"

namespace qm::testing {

struct FakeRarEntry {
  FakeRarEntry(std::string n, uint64_t s, int header = 0, int extract = 0,
               std::vector<intptr_t> data = {})
      : name(std::move(n)),
        size(s),
        headerResult(header),
        extractResult(extract),
        blocks(std::move(data)) {}
  std::string name;
  uint64_t size = 0;
  int headerResult = 0;   // what ReadHeader returns for this entry
  int extractResult = 0;  // what extracting it returns
  // Data notifications the reader sends while extracting (byte counts).
  std::vector<intptr_t> blocks;
};

// What all readers opened on the same archive share: the entries and a record of the calls.
struct FakeRarArchive {
  std::vector<FakeRarEntry> entries;
  int openResult = 0;
  int closeResult = 0;
  std::vector<std::string> calls;
  // Runs before an entry is extracted (the user presses Cancel, a file appears ...).
  std::function<void(const std::string& name)> onExtract;
  // Extraction results that change after the first try, by entry name.
  std::vector<std::pair<std::string, int>> laterResults;
  // Why the last failed write failed.
  engines::WriteFailure writeFailure = engines::WriteFailure::kNone;
};

class FakeRar : public engines::rar::RarBackend {
 public:
  explicit FakeRar(FakeRarArchive& a) : a_(a) {}
  int Open(const std::string& path, engines::rar::OpenMode mode) override {
    a_.calls.push_back(std::string(mode == engines::rar::OpenMode::List ? "list " : "open ") +
                       path);
    next_ = 0;
    return a_.openResult;
  }
  void SetPassword(const std::string& pw) override { a_.calls.push_back("password " + pw); }
  void SetCallback(engines::rar::Callback cb) override { cb_ = std::move(cb); }
  int ReadHeader(engines::rar::Header* out) override {
    if (next_ >= a_.entries.size()) return engines::rar::kEndArchive;
    current_ = &a_.entries[next_++];
    out->name = current_->name;
    out->unpackedSize = current_->size;
    return current_->headerResult;
  }
  int ProcessFile(int operation, const std::string& destDir, const std::string& destName) override {
    if (!current_) return engines::rar::kBadData;
    if (operation != engines::rar::kExtract) {
      a_.calls.push_back("skip " + current_->name + (destName.empty() ? "" : " to " + destName));
      return 0;
    }
    a_.calls.push_back("extract " + current_->name + " to " + destDir);
    if (a_.onExtract) a_.onExtract(current_->name);
    for (intptr_t b : current_->blocks)
      if (cb_ && cb_(engines::rar::kProcessData, 0, b) == -1) return engines::rar::kUnknownError;
    for (auto it = a_.laterResults.begin(); it != a_.laterResults.end(); ++it) {
      if (it->first == current_->name) {
        int r = current_->extractResult;
        current_->extractResult = it->second;
        a_.laterResults.erase(it);
        return r;
      }
    }
    return current_->extractResult;
  }
  int Close() override {
    a_.calls.push_back("close");
    return a_.closeResult;
  }
  engines::WriteFailure LastWriteFailure() const override { return a_.writeFailure; }

 private:
  FakeRarArchive& a_;
  engines::rar::Callback cb_;
  size_t next_ = 0;
  FakeRarEntry* current_ = nullptr;
};

// An ACE reader that answers an extract call by running the test's script against the
// registered callbacks.
class FakeAce : public engines::ace::AceLibrary {
 public:
  using Script = std::function<int(engines::ace::GlobalData& g, const std::string& archive,
                                   const engines::ace::ExtractRequest& r)>;
  int InitDll(engines::ace::GlobalData* init) override {
    global = init;
    return 0;
  }
  int Extract(const std::string& archive, const engines::ace::ExtractRequest& r) override {
    requests.push_back(r);
    return script ? script(*global, archive, r) : 0;
  }
  std::string Name() const override { return "fake"; }

  engines::ace::GlobalData* global = nullptr;
  Script script;
  std::vector<engines::ace::ExtractRequest> requests;
};

}  // namespace qm::testing
