// ACE packages for the contract cases: stored entries written here, and samples of the real
// archiver from the shared test data for compressed and encrypted data and volume sets.
#pragma once

#include "unit/engines/ace/ace_test_support.h"
#include "unit/engines/contract/package_contract.h"

namespace qm::engines::contract {

inline Implementation AceFormat() {
  Implementation a;
  a.usesSamples = true;
  a.write = [](const fs::path& path, const std::vector<FileSpec>& specs) {
    std::vector<ace::testing::StoredEntry> entries;
    for (const FileSpec& f : specs) {
      std::string name = f.name;
      for (char& c : name)
        if (c == '/') c = '\\';
      entries.push_back({.name = name,
                         .data = f.data,
                         .attributes = f.directory ? 0x10u : 0x20u,
                         .badChecksum = f.damaged});
    }
    ace::testing::WriteStoredAce(path, entries);
  };
  a.encrypted = [](const fs::path&) -> std::optional<EncryptedSample> {
    return EncryptedSample{ace::testing::Sample("v2/passwd2.ace"), "1234", "passwd2.m4"};
  };
  a.compressed = []() -> std::optional<CompressedSample> {
    CompressedSample s{ace::testing::Sample("v2/dir2.ace"), {}};
    s.md5 = ace::testing::ReadMd5List(ace::testing::SampleDir() / "v2" / "dir2.ace.md5");
    return s;
  };
  a.setWithoutAVolume = [](const fs::path& folder) -> std::optional<std::string> {
    for (const char* name : {"multivolume.ace", "multivolume.c00"}) {
      fs::copy_file(ace::testing::SampleDir() / "v1" / name, folder / name);
    }
    return PathToUtf8(folder / "multivolume.ace");
  };
  return a;
}

}  // namespace qm::engines::contract
