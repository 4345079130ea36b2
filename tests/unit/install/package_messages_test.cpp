// What the user reads when a real package is refused or cannot be read: the built-in readers'
// failures through the one table of failure texts, each with the smallest package that shows
// it (written here, or a sample of the real archiver).
#include <gtest/gtest.h>

#include "engines/readers.h"
#include "install/failure_texts.h"
#include "sample_folder.h"
#include "unit/engines/rar/rar_test_util.h"

namespace qm::install {
namespace {

using engines::PackageKind;
using engines::rar::testing::Rar5Writer;
using engines::rar::testing::ScratchDir;

struct Step {
  PackageStep step;
  engines::Result result;
};

// Opens, lists and extracts the package as an installation does: the first failure and the
// step it came from.
Step Install(PackageKind kind, const std::string& path, const std::string& destination) {
  engines::PackageReaders readers = engines::BuiltinReaders();
  engines::Result r;
  std::unique_ptr<engines::Package> package = readers.For(kind)->Open({.path = path}, r);
  if (!package) return {PackageStep::kOpen, r};
  std::vector<engines::EntryInfo> entries;
  r = package->List(entries);
  if (!r.ok()) return {PackageStep::kHeaders, r};
  engines::ExtractionEvents events;
  r = package->Extract({.destination = destination}, events);
  return {r.entry.empty() ? PackageStep::kHeaders : PackageStep::kEntry, r};
}

std::string MessageFor(PackageKind kind, const std::string& path, const std::string& dest) {
  const Step s = Install(kind, path, dest);
  EXPECT_FALSE(s.result.ok()) << path;
  return FailureText(kind, s.step, s.result, {path, dest, "Chess"});
}

TEST(PackageMessages, ARefusedEntrySaysWhy) {
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"../evil.txt", "Refused to write ..\\evil.txt: \"..\" in name"},
      {"CON", "Refused to write CON: reserved device name"},
      {"", "Refused to write an entry without a name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string rar = engines::PathToUtf8(dir.path() / "p.rar");
    Rar5Writer::Write(dir.path() / "p.rar", {{"ok.txt", "ok"}, {c.name, "x"}});
    EXPECT_EQ(MessageFor(PackageKind::kRar, rar, engines::PathToUtf8(dir.path() / "out")),
              c.message);
  }
}

TEST(PackageMessages, APackageThatCannotBeReadSaysSoOnce) {
  QM_REQUIRE_SAMPLES();
  struct Case {
    PackageKind kind;
    const char* sample;
    std::string message;  // "{path}" stands for the package's path
  } cases[] = {
      // Encrypted headers without a password: no "Header file broken!".
      {PackageKind::kRar, "rar/rar_encryption_header.rar",
       "A password is needed for rar_encryption_header.rar"},
      {PackageKind::kRar, "rar/rar5_encrypted_filenames.rar",
       "A password is needed for rar5_encrypted_filenames.rar"},
      // A malformed archive is broken, not empty; the path stands apart from the text.
      {PackageKind::kAce, "ace/v1/out_of_bounds.ace", "archive {path} is broken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    ScratchDir dir;
    const std::string path = engines::PathToUtf8(test::SamplePath(c.sample));
    std::string expected = c.message;
    if (size_t at = expected.find("{path}"); at != std::string::npos) expected.replace(at, 6, path);
    EXPECT_EQ(MessageFor(c.kind, path, engines::PathToUtf8(dir.path() / "out")), expected);
  }
}

}  // namespace
}  // namespace qm::install
