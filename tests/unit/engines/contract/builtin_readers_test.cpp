// The built-in readers of every kind against the contract cases, and the readers' table:
// which kind a file is, and the names of kinds and failures.
#include "engines/ace/ace_reader.h"
#include "engines/rar/rar_reader.h"
#include "engines/readers.h"
#include "engines/zip/zip_reader.h"
#include "unit/engines/contract/ace_format.h"
#include "unit/engines/contract/rar_format.h"
#include "unit/engines/contract/zip_format.h"

namespace qm::engines::contract {
namespace {

// Pairs each format's writer and samples with its built-in reader. The label names the
// instantiated tests, and each `reader` lambda builds a new reader on every call, so no two cases
// share one; the ACE reader is given the built-in ACE library.
std::vector<Implementation> BuiltinImplementations() {
  Implementation zip = ZipFormat();
  zip.label = "BuiltinZip";
  zip.reader = [] { return MakeZipReader(); };
  Implementation rar = RarFormat();
  rar.label = "BuiltinRar";
  rar.reader = [] { return MakeRarReader(); };
  Implementation ace = AceFormat();
  ace.label = "BuiltinAce";
  ace.reader = [] { return MakeAceReader(ace::MakeBuiltinAceLibrary()); };
  return {zip, rar, ace};
}

// Runs every PackageContract case once per built-in implementation, each named by its label
// through LabelOf.
INSTANTIATE_TEST_SUITE_P(Builtin, PackageContract, ::testing::ValuesIn(BuiltinImplementations()),
                         LabelOf());

// Each package is written under a neutral ".dat" name, so only its content can tell its kind;
// plain text and a missing file must be recognised as no kind at all.
TEST(PackageReaders, EachKindIsToldByContentAndHasItsReader) {
  zip::test::TempFolder work;
  const fs::path dir = work.path();
  ZipFormat().write(dir / "a.dat", {{"x.txt", "x"}});
  RarFormat().write(dir / "b.dat", {{"x.txt", "x"}});
  AceFormat().write(dir / "c.dat", {{"x.txt", "x"}});
  zip::test::WriteAll(dir / "d.dat", "neither of them");
  struct Case {
    const char* file;
    std::optional<PackageKind> kind;
  } cases[] = {{"a.dat", PackageKind::kZip},
               {"b.dat", PackageKind::kRar},
               {"c.dat", PackageKind::kAce},
               {"d.dat", std::nullopt},
               {"missing.dat", std::nullopt}};
  PackageReaders readers = BuiltinReaders();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = PathToUtf8(dir / c.file);
    EXPECT_EQ(RecognisePackage(path), c.kind);
    // A file of no kind has no reader to check, so the loop moves on.
    if (!c.kind) continue;
    PackageReader* reader = readers.For(*c.kind);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->Kind(), *c.kind);
    EXPECT_EQ(reader->Name(), "built-in");
    Result r;
    // Opening through the table's reader and listing its one entry shows that the kind found and
    // the reader handed out really agree.
    auto package = reader->Open({.path = path}, r);
    ASSERT_TRUE(package) << r.reason;
    std::vector<EntryInfo> entries;
    EXPECT_TRUE(package->List(entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "x.txt");
  }
  EXPECT_STREQ(PackageKindName(PackageKind::kAce), "ACE");
  EXPECT_STREQ(FailureName(Failure::kDamaged), "damaged data");
}

}  // namespace
}  // namespace qm::engines::contract
