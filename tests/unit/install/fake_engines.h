// A scripted package reader for the installation tests: the test gives the entries, where the
// package fails and what happens on the way; the reader reports through the extraction
// contract as a real one does, and records what it was asked. Given files to write to, it
// writes each entry there as the entry writer does, telling the write observer first.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/common/safe_path.h"
#include "engines/package.h"
#include "platform/services.h"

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
  std::string linkTarget = {};  // a symbolic link to this target
  std::string leftOut = {};     // the link is left out, for this reason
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
  // Where the entries are written ("data of " and the name in each file); nowhere when null.
  platform::FileSystem* writeTo = nullptr;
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
      if (!e.leftOut.empty()) {
        events.EntrySkipped(Info(e), e.leftOut);
        continue;
      }
      if (s_.writeTo && !Write(e, options)) {
        return Failed(engines::Failure::kWrite, engines::WriteFailure::kWrite, "cannot write");
      }
      s_.calls.push_back("wrote " + e.name);
      events.EntryDone(Info(e));
    }
    return {};
  }
  engines::Result Test(engines::ExtractionEvents&) override { return {}; }

 private:
  // As the entry writer: each missing folder, then the file, the observer told before each.
  bool Write(const FakeEntry& e, const engines::ExtractOptions& options) {
    platform::FileSystem& files = *s_.writeTo;
    engines::WriteObserver* observer = options.observer;
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash; (slash = e.name.find('/', start)) != std::string::npos; start = slash + 1)
      parts.push_back(e.name.substr(start, slash - start));
    parts.push_back(e.name.substr(start));
    std::string path = options.destination;
    for (size_t i = 0; i + (e.isDirectory ? 0 : 1) < parts.size(); ++i) {
      path += "\\" + parts[i];
      if (files.DirectoryExists(path)) continue;
      if (observer && !observer->MakingFolder(engines::PathFromUtf8(path))) return false;
      if (!files.CreateDir(path)) return false;
    }
    if (e.isDirectory) return true;
    const std::string target = path + "\\" + parts.back();
    if (observer && !observer->CreatingFile(engines::PathFromUtf8(target))) return false;
    if (files.FileExists(target) && observer && !observer->Replacing(engines::PathFromUtf8(target)))
      return false;
    return files.WriteFile(target, "data of " + e.name);
  }

  static engines::EntryInfo Info(const FakeEntry& e) {
    engines::EntryInfo info;
    info.name = e.name;
    info.size = e.size;
    info.isDirectory = e.isDirectory;
    if (!e.linkTarget.empty()) {
      info.link = engines::LinkKind::kSymbolic;
      info.linkTarget = e.linkTarget;
    }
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
