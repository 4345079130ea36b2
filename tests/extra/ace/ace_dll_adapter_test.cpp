#include <gtest/gtest.h>

#include <string>

#include "engines/ace/ace_library.h"

namespace qm::engines::ace {
namespace {

struct Seen {
  int calls = 0;
  std::string name;
  std::string archive;
  uint32_t operation = 99;
  uint64_t size = 0;
  int answer = kAnswerContinue;
};

int OnState(CallbackRecord* r) {
  auto* seen = static_cast<Seen*>(r->globalData->userData);
  ++seen->calls;
  if (r->fileData) {
    seen->name = r->fileData->sourceFileName;
    seen->size = r->fileData->size;
  }
  if (r->archiveData && r->archiveData->archiveName) seen->archive = r->archiveData->archiveName;
  seen->operation = r->operation;
  return r->code == kStateStartFile && r->structureType == kTypeArchivedFile ? seen->answer : -1;
}

TEST(AceDllAdapter, LoadsALibraryWithAllCallsAndForwardsItsCallbacks) {
  std::string why;
  auto lib = LoadExternalAceLibrary(FAKE_DIR_FULL, &why);
  ASSERT_TRUE(lib) << why;
  EXPECT_NE(lib->Name().find("UnAceV2"), std::string::npos);
  Seen seen;
  GlobalData g;
  g.state = OnState;
  g.userData = &seen;
  ASSERT_EQ(lib->InitDll(&g), 0);
  seen.answer = kAnswerCancel;
  EXPECT_EQ(AceExtract(*lib, "C:\\disc\\pkg.ace", "C:\\dest", "", false), kAnswerCancel);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.name, "inside\\fake.txt");
  EXPECT_EQ(seen.archive, "C:\\disc\\pkg.ace");
  EXPECT_EQ(seen.operation, kOperationExtract);
  EXPECT_EQ(seen.size, 1234u);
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
