// The contract every package reader keeps (engines/package.h), as one table of cases run
// against each implementation: the built-in readers here, the adapters over external
// libraries in tests/extra. An implementation under test says how to make its reader and how
// to make packages of its kind for the cases.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engines/package.h"

namespace qm::engines::contract {

namespace fs = std::filesystem;

// An entry of a package made for a case.
struct FileSpec {
  std::string name;  // "/" between folders
  std::string data;
  bool directory = false;
  bool damaged = false;  // stored with a checksum that does not match its data
  // A link entry to `linkTarget` (`data` is not used).
  LinkKind link = LinkKind::kNone;
  std::string linkTarget = {};
};

// A package with encrypted entries.
struct EncryptedSample {
  std::string path;
  std::string password;        // the right one for `firstEncrypted`
  std::string firstEncrypted;  // the first encrypted entry, in the package's order
};

// A package made by others and what its files hold: name -> MD5 of the content.
struct CompressedSample {
  std::string path;
  std::map<std::string, std::string> md5;
};

struct Implementation {
  std::string label;  // for the test names: letters and digits
  std::function<std::unique_ptr<PackageReader>()> reader;
  // Writes a package of `entries` at `path`.
  std::function<void(const fs::path& path, const std::vector<FileSpec>& entries)> write;
  // The kinds of link entry its packages can hold.
  std::vector<LinkKind> links;
  // The packages below come from the shared sample folder (made by the real archiver).
  bool usesSamples = false;
  // Packages made by others (or, for `encrypted`, made in `folder`); nothing where the kind
  // has none.
  std::function<std::optional<EncryptedSample>(const fs::path& folder)> encrypted;
  std::function<std::optional<CompressedSample>()> compressed;
  // Copies a volume set into `folder` without one of its later volumes and returns the path
  // of the first volume.
  std::function<std::optional<std::string>(const fs::path& folder)> setWithoutAVolume;
};

inline void PrintTo(const Implementation& implementation, std::ostream* os) {
  *os << implementation.label;
}

class PackageContract : public ::testing::TestWithParam<Implementation> {};

// The test names: the label of each implementation.
struct LabelOf {
  std::string operator()(const ::testing::TestParamInfo<Implementation>& info) const {
    return info.param.label;
  }
};

std::string Md5Of(const std::string& data);

}  // namespace qm::engines::contract
