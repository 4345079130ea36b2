#include <gtest/gtest.h>

#include <string>

#include "engines/ace/ace_library.h"
#include "engines/ace/ace_reader.h"
#include "unit/engines/contract/ace_format.h"

namespace qm::engines::ace {
namespace {

// The contract cases through the adapter, over the stand-in built from our own reader.
std::vector<contract::Implementation> Adapter() {
  contract::Implementation a = contract::AceFormat();
  a.label = "UnAceV2Adapter";
  a.reader = [] {
    std::string why;
    std::unique_ptr<AceLibrary> library = LoadExternalAceLibrary(FAKE_DIR_FULL, &why);
    EXPECT_TRUE(library) << why;
    return MakeAceReader(std::move(library));
  };
  return {a};
}

using contract::PackageContract;
INSTANTIATE_TEST_SUITE_P(Library, PackageContract, ::testing::ValuesIn(Adapter()),
                         contract::LabelOf());

TEST(AceDllAdapter, TheReaderIsNamedAfterTheLibrary) {
  std::string why;
  auto lib = LoadExternalAceLibrary(FAKE_DIR_FULL, &why);
  ASSERT_TRUE(lib) << why;
  EXPECT_NE(lib->Name().find("UnAceV2"), std::string::npos);
  EXPECT_EQ(MakeAceReader(std::move(lib))->Name().find("UnAceV2") != std::string::npos, true);
}

TEST(AceDllAdapter, FailsCleanlyWhenACallIsMissingOrNoLibraryExists) {
  std::string why;
  EXPECT_FALSE(LoadExternalAceLibrary(FAKE_DIR_PARTIAL, &why));
  EXPECT_NE(why.find("ACEExtract"), std::string::npos) << why;
  why.clear();
  EXPECT_FALSE(LoadExternalAceLibrary(FAKE_DIR_EMPTY, &why));
  EXPECT_FALSE(why.empty());
  why.clear();
  EXPECT_FALSE(LoadExternalAceLibrary("", &why));  // by bare name: not on the search path
  EXPECT_FALSE(why.empty());
  // Without a library the built-in reader is used.
  auto lib = LoadAceLibrary(FAKE_DIR_EMPTY);
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->Name(), "built-in");
}

}  // namespace
}  // namespace qm::engines::ace
