// RAR packages for the contract cases: stored entries written here, and samples of the real
// archiver from the shared test data for compressed and encrypted data and volume sets.
#pragma once

#include "unit/engines/contract/package_contract.h"
#include "unit/engines/rar/rar_test_util.h"

namespace qm::engines::contract {

inline Implementation RarFormat() {
  Implementation r;
  r.links = {LinkKind::kSymbolic, LinkKind::kHard, LinkKind::kCopy};
  r.usesSamples = true;
  r.write = [](const fs::path& path, const std::vector<FileSpec>& specs) {
    std::vector<rar::testing::Rar5Writer::Item> items;
    for (const FileSpec& f : specs) {
      items.emplace_back(f.name, f.data, f.directory, f.damaged);
      if (f.link == LinkKind::kNone) continue;
      items.back().data.clear();
      items.back().symlinkTarget = f.linkTarget;
      items.back().hardLink = f.link == LinkKind::kHard;
      items.back().fileCopy = f.link == LinkKind::kCopy;
    }
    rar::testing::Rar5Writer::Write(path, items);
  };
  r.encrypted = [](const fs::path&) -> std::optional<EncryptedSample> {
    // a.txt and c.txt are plain, b.txt needs "password", d.txt another one.
    return EncryptedSample{rar::testing::SamplePath("rar5_encrypted.rar"), "password", "b.txt"};
  };
  r.compressed = []() -> std::optional<CompressedSample> {
    return CompressedSample{rar::testing::SamplePath("rar5_compressed.rar"),
                            {{"test.bin", "2e01b70f6711145cfd2e52ed8b844060"}}};
  };
  r.setWithoutAVolume = [](const fs::path& folder) -> std::optional<std::string> {
    for (int part = 1; part <= 3; ++part) {
      const std::string name = "rar5_multiarchive.part0" + std::to_string(part) + ".rar";
      fs::copy_file(PathFromUtf8(rar::testing::SamplePath(name)), folder / name);
    }
    return PathToUtf8(folder / "rar5_multiarchive.part01.rar");
  };
  return r;
}

}  // namespace qm::engines::contract
