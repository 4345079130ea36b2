// ZIP packages for the contract cases: written here (deflated, or with the traditional
// cipher), and the fixtures made by the real archivers.
#pragma once

#include "unit/engines/contract/package_contract.h"
#include "unit/engines/zip/zip_test_util.h"

namespace qm::engines::contract {

inline Implementation ZipFormat() {
  Implementation z;
  z.links = {LinkKind::kSymbolic};
  z.write = [](const fs::path& path, const std::vector<FileSpec>& specs) {
    std::vector<zip::test::TestEntry> entries;
    for (const FileSpec& f : specs) {
      if (f.link == LinkKind::kSymbolic) {
        // A Unix host's symbolic link: its mode says so and its data are the target.
        entries.push_back(
            {.name = f.name, .data = f.linkTarget, .madeBy = 0x031E, .attributes = 0120777u << 16});
        continue;
      }
      entries.push_back({.name = f.directory ? f.name + "/" : f.name,
                         .data = f.data,
                         .deflate = !f.directory && !f.data.empty(),
                         .badCrc = f.damaged});
    }
    zip::test::WriteZip(path, entries);
  };
  z.encrypted = [](const fs::path& folder) -> std::optional<EncryptedSample> {
    const fs::path path = folder / "crypt.zip";
    zip::test::WriteZip(path, {{.name = "plain.txt", .data = "plain"},
                               {.name = "secret.txt",
                                .data = std::string(3000, 's'),
                                .deflate = true,
                                .password = "right"}});
    return EncryptedSample{PathToUtf8(path), "right", "secret.txt"};
  };
  z.compressed = []() -> std::optional<CompressedSample> {
    const std::string path = zip::test::FixturePath("infozip.zip");
    std::error_code ec;
    if (!fs::exists(PathFromUtf8(path), ec)) return std::nullopt;
    CompressedSample s{path, {}};
    for (const auto& [name, data] : zip::test::FixtureFiles()) s.md5[name] = Md5Of(data);
    return s;
  };
  z.setWithoutAVolume = [](const fs::path&) { return std::nullopt; };
  return z;
}

}  // namespace qm::engines::contract
