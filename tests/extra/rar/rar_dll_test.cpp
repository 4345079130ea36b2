// The adapter over an external RAR library, exercised with stand-in libraries built from our
// own reader: one complete, one without RARSetCallback.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "engines/common/safe_path.h"
#include "engines/rar/dll/unrar_library.h"
#include "engines/rar/rar_reader.h"
#include "unit/engines/contract/rar_format.h"
#include "unit/engines/rar/rar_test_util.h"

namespace qm::engines::rar::dll {
namespace {

namespace fs = std::filesystem;

std::string Beside(const char* name) {
  wchar_t buf[MAX_PATH];
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return PathToUtf8(fs::path(buf).parent_path() / name);
}

// The contract cases through the adapter, over the stand-in built from our own reader (which,
// like the RAR library, does not replace a read-only file itself).
std::vector<contract::Implementation> Adapter() {
  contract::Implementation r = contract::RarFormat();
  r.label = "UnrarAdapter";
  r.reader = [] {
    auto library = std::make_shared<UnrarLibrary>();
    EXPECT_TRUE(library->Load(Beside("unrar64.dll")));
    return MakeRarReader([library] { return MakeLibraryBackend(*library); }, "unrar64.dll");
  };
  return {r};
}

using contract::PackageContract;
INSTANTIATE_TEST_SUITE_P(Library, PackageContract, ::testing::ValuesIn(Adapter()),
                         contract::LabelOf());

TEST(UnrarLibrary, RefusesALibraryWithoutEveryCallAndAMissingOne) {
  UnrarLibrary lib;
  EXPECT_FALSE(lib.Load(Beside("unrar_partial.dll")));
  EXPECT_FALSE(lib.Available());
  EXPECT_FALSE(lib.Load(Beside("no_such_library.dll")));
  EXPECT_FALSE(lib.Available());
  // Nothing named unrar.dll is beside the test, so only unrar64.dll can be found.
  EXPECT_TRUE(lib.LoadFromFolder(PathToUtf8(fs::path(PathFromUtf8(Beside("x"))).parent_path())));
  EXPECT_TRUE(lib.Available());
  EXPECT_EQ(lib.DllVersion(), 8);
  lib.Unload();
  EXPECT_FALSE(lib.Available());
}

TEST(UnrarLibrary, ExtractsThroughTheLibraryCallsWithTheSameCodes) {
  QM_REQUIRE_SAMPLES();
  UnrarLibrary lib;
  ASSERT_TRUE(lib.Load(Beside("unrar64.dll")));
  std::unique_ptr<RarBackend> rar = MakeLibraryBackend(lib);
  testing::ScratchDir dir;
  ASSERT_EQ(rar->Open(testing::SamplePath("rar4_encrypted.rar"), OpenMode::Extract), kOk);
  rar->SetPassword("password");
  uint64_t counted = 0;
  rar->SetCallback([&](unsigned msg, intptr_t, intptr_t p2) {
    if (msg == kProcessData) counted += uint64_t(p2);
    return 1;
  });
  std::map<std::string, int> codes;
  Header h;
  int r;
  while ((r = rar->ReadHeader(&h)) == kOk) codes[h.name] = rar->ProcessFile(kExtract, dir.utf8());
  EXPECT_EQ(r, kEndArchive);
  EXPECT_EQ(codes, (std::map<std::string, int>{
                       {"a.txt", kOk}, {"b.txt", kOk}, {"c.txt", kOk}, {"d.txt", kBadPassword}}));
  EXPECT_EQ(counted, 3u * 18u);
  EXPECT_TRUE(fs::exists(dir.path() / "b.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "d.txt"));
  EXPECT_EQ(rar->Close(), kOk);

  EXPECT_EQ(rar->Open(testing::SamplePath("rar_invalid1.rar"), OpenMode::List) != kOk ||
                rar->ReadHeader(&h) != kOk,
            true);
  EXPECT_EQ(rar->Open(PathToUtf8(dir.path() / "missing.rar"), OpenMode::List), kOpenError);
}

}  // namespace
}  // namespace qm::engines::rar::dll
