#include <gtest/gtest.h>

#include "unit/install/fake_engines.h"
#include "unit/install/install_fixture.h"

namespace qm::install {
namespace {

using testing::FakeAce;
using testing::FakeRar;
using testing::FakeRarArchive;
using testing::InstallFixture;

std::string Program(const std::string& file, const std::string& size) {
  return "<PROGRAM>\n<NAME>P</NAME>\n<PGMNAME>" + file + "</PGMNAME>\n<SIZE>" + size +
         "</SIZE>\n<INSTALLPATH>C:\\P</INSTALLPATH>\n</PROGRAM>\n";
}

struct Destination : InstallFixture {
  Destination(const std::string& file, const std::string& size)
      : InstallFixture(Program(file, size)) {
    os.files["D:\\Data\\" + file] = "x";
    engines.newRar = [this] { return std::make_unique<FakeRar>(rar); };
    engines.ace = &ace;
    Make();
    Select("P");
    installation->SBInstallClick();
  }
  FakeRarArchive rar;
  FakeAce ace;
};

TEST(DestinationWindow, ANumericSizeIsShownForEveryKindAndNoArchiveIsListed) {
  for (const char* file : {"p.zip", "p.rar", "p.ace"}) {
    Destination d(file, "2048");
    d.os.freeBytes["C:\\"] = 500ull * 1024 * 1024;
    d.installation->FormActivate();
    EXPECT_EQ(d.dest.spaceRequired, "2 MB") << file;
    EXPECT_EQ(d.dest.spaceAvailable, "500 MB") << file;
    EXPECT_TRUE(d.dest.finishEnabled) << file;
    EXPECT_TRUE(d.rar.calls.empty()) << file;
    EXPECT_EQ(d.progress.elapsed, "00.00.00");
  }
}

TEST(DestinationWindow, ARarWithoutSizeIsListedFileByFile) {
  Destination d("p.rar", "");
  d.rar.entries = {{"a", 1500}, {"b", 1500}, {"c", 1500}};
  d.installation->FormActivate();
  // Each file's size is divided on its own: 3 KB, not 4 KB.
  EXPECT_EQ(d.dest.spaceRequired, "3 KB");
  EXPECT_TRUE(d.dest.finishEnabled);
  EXPECT_EQ(d.rar.calls.front(), "list D:\\Data\\p.rar");
  EXPECT_EQ(d.rar.calls[1], "skip a to c:\\RARTEST");
  // Activation recomputes everything.
  d.installation->FormActivate();
  EXPECT_EQ(d.dest.spaceRequired, "3 KB");
}

TEST(DestinationWindow, RarListingErrors) {
  {
    Destination d("p.rar", "many");
    d.rar.entries = {{"a", 4096}, {"b", 4096}, {"c", 4096, engines::rar::kBadData}};
    d.installation->FormActivate();
    EXPECT_EQ(d.os.boxes.back(), "error:Setup|Header file broken!");
    EXPECT_EQ(d.dest.spaceRequired, "8 KB");  // what was summed
    EXPECT_FALSE(d.dest.finishEnabled);
  }
  struct {
    int code;
    const char* message;
  } cases[] = {
      {engines::rar::kBadArchive, "Unable to open rar archive: File is not valid RAR archive!"},
      {engines::rar::kOpenError, "Unable to open rar archive: File open error!"},
      {engines::rar::kCreateError, "Unable to open rar archive: D:\\Data\\p.rar!"},
  };
  for (const auto& c : cases) {
    Destination d("p.rar", "");
    d.rar.openResult = c.code;
    d.installation->FormActivate();
    EXPECT_EQ(d.os.boxes.back(), std::string("error:Setup|") + c.message);
    EXPECT_FALSE(d.dest.finishEnabled);
  }
  Destination d("p.rar", "");
  d.rar.closeResult = 17;
  d.installation->FormActivate();
  EXPECT_EQ(d.os.boxes.back(), "error:Setup|Unable to close rar archive!");
  EXPECT_FALSE(d.dest.finishEnabled);
}

TEST(DestinationWindow, FreeSpaceOfTheEditsDriveAndOfPickedFolders) {
  Destination d("p.zip", "10");
  d.dest.path = "Q:\\Nowhere";  // a drive that does not exist
  d.installation->FormActivate();
  EXPECT_EQ(d.dest.spaceAvailable, "1 KB");

  d.os.dirs.insert("C:\\Games");
  d.os.freeBytes["C:\\"] = 12345ull * 1024 * 1024 + 77;
  d.installation->VEComboboxChange("C:\\Games");
  EXPECT_EQ(d.dest.path, "C:\\Games");
  EXPECT_EQ(d.dest.spaceAvailable, "12,345 MB");
  // A virtual folder (My Computer) changes nothing.
  d.installation->VEComboboxChange("");
  EXPECT_EQ(d.dest.path, "C:\\Games");
  d.os.dirs.insert("E:\\");
  d.installation->VEComboboxChange("E:\\");
  EXPECT_EQ(d.dest.spaceAvailable, "1 MB");
}

TEST(DestinationWindow, WithoutAnAceReaderAnAcePackageStops) {
  InstallFixture f(Program("p.ace", "10"));
  f.os.files["D:\\Data\\p.ace"] = "x";
  f.Make();
  f.Select("P");
  f.installation->SBInstallClick();
  f.installation->FormActivate();
  EXPECT_EQ(f.os.boxes.back(), "error:Setup|Unacev2.dll not found!");
  EXPECT_TRUE(f.installation->State().InstallStopped);
  EXPECT_EQ(f.dest.spaceRequired, "");
}

TEST(DestinationWindow, CancelBringsBackTheMainWindow) {
  Destination d("p.zip", "10");
  EXPECT_FALSE(d.main.visible);
  d.os.currentDir = "E:\\";
  d.installation->cmdCancelClick();
  EXPECT_TRUE(d.main.visible);
  EXPECT_FALSE(d.dest.visible);
  EXPECT_EQ(d.os.currentDir, "D:\\");
}

}  // namespace
}  // namespace qm::install
