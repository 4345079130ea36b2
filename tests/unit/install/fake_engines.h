// A scripted package reader for the installation tests: the test gives the entries, where the
// package fails and what happens on the way; the reader reports through the extraction
// contract as a real one does, and records what it was asked.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/package.h"

namespace qm::testing {

// A result of `failure`.
inline engines::Result Failed(engines::Failure failure,
                              engines::WriteFailure write = engines::WriteFailure::kNone,
                              std::string reason = {}) {
  engines::Result r;
  r.failure = failure;
  r.write = write;
  r.reason = std::move(reason);
  return r;
}

struct FakeEntry {
  std::string name;
  uint64_t size = 0;
  std::vector<uint64_t> blocks = {};  // the progress events while it is unpacked
  bool isDirectory = false;
};

// What every package opened by one reader shares: its entries, its failures and a record of
// the calls.
struct FakePackageScript {
  std::vector<FakeEntry> entries;
  engines::Result openResult;  // a failure makes Open fail
  engines::Result listResult;  // a failure ends the listing after `listedBeforeFailure` entries
  size_t listedBeforeFailure = 0;
  // The failure of extracting the entry of this name (its `entry` is filled in).
  std::map<std::string, engines::Result> failures;
  // Runs before an entry begins: the user presses Cancel, a question is asked ...
  std::function<void(const std::string& name, engines::PackageQuestions& questions)> beforeEntry;
  // Runs while the headers are read (a volume set's next volume ...).
  std::function<void(engines::PackageQuestions& questions)> whileListing;
  std::vector<std::string> calls;
};

class FakePackage : public engines::Package {
 public:
  FakePackage(FakePackageScript& s, engines::PackageQuestions& q) : s_(s), q_(q) {}
  engines::Result List(std::vector<engines::EntryInfo>& entries) override {
    s_.calls.push_back("list");
    if (s_.whileListing) s_.whileListing(q_);
    const bool fails = !s_.listResult.ok();
    for (size_t i = 0; i < s_.entries.size(); ++i) {
      if (fails && i == s_.listedBeforeFailure) break;
      entries.push_back(Info(s_.entries[i]));
    }
    return s_.listResult;
  }
  engines::Result Extract(const engines::ExtractOptions& options,
                          engines::ExtractionEvents& events) override {
    s_.calls.push_back("extract to " + options.destination);
    for (const FakeEntry& e : s_.entries) {
      if (events.CancelRequested()) return Failed(engines::Failure::kCancelled);
      if (s_.beforeEntry) s_.beforeEntry(e.name, q_);
      events.EntryBegins(Info(e));
      auto f = s_.failures.find(e.name);
      if (f != s_.failures.end()) {
        engines::Result r = f->second;
        r.entry = e.name;
        return r;
      }
      for (uint64_t b : e.blocks) {
        events.Progress(b);
        if (events.CancelRequested()) return Failed(engines::Failure::kCancelled);
      }
      s_.calls.push_back("wrote " + e.name);
      events.EntryDone(Info(e));
    }
    return {};
  }
  engines::Result Test(engines::ExtractionEvents&) override { return {}; }

 private:
  static engines::EntryInfo Info(const FakeEntry& e) {
    engines::EntryInfo info;
    info.name = e.name;
    info.size = e.size;
    info.isDirectory = e.isDirectory;
    return info;
  }
  FakePackageScript& s_;
  engines::PackageQuestions& q_;
};

class FakeReader : public engines::PackageReader {
 public:
  FakeReader(engines::PackageKind kind, FakePackageScript& s) : kind_(kind), s_(s) {}
  engines::PackageKind Kind() const override { return kind_; }
  std::string Name() const override { return "fake"; }
  std::unique_ptr<engines::Package> Open(const engines::OpenRequest& request,
                                         engines::Result& result) override {
    s_.calls.push_back("open " + request.path +
                       (request.password ? " password " + *request.password : ""));
    result = s_.openResult;
    if (!result.ok()) return nullptr;
    static engines::PackageQuestions defaults;
    return std::make_unique<FakePackage>(s_, request.questions ? *request.questions : defaults);
  }

 private:
  engines::PackageKind kind_;
  FakePackageScript& s_;
};

}  // namespace qm::testing
