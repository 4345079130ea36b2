#include <gtest/gtest.h>

#include "unit/install/fake_engines.h"
#include "unit/install/install_fixture.h"

namespace qm::install {
namespace {

using engines::Failure;
using testing::Failed;
using testing::FakePackageScript;
using testing::FakeReader;
using testing::InstallFixture;

std::string Program(const std::string& file, const std::string& size) {
  return "<PROGRAM>\n<NAME>P</NAME>\n<PGMNAME>" + file + "</PGMNAME>\n<SIZE>" + size +
         "</SIZE>\n<INSTALLPATH>C:\\P</INSTALLPATH>\n</PROGRAM>\n";
}

// The destination window open on a package of every kind, each read by a fake reader.
struct Destination : InstallFixture {
  Destination(const std::string& file, const std::string& size)
      : InstallFixture(Program(file, size)) {
    os.files["D:\\Data\\" + file] = "x";
    readers.zip = std::make_unique<FakeReader>(engines::PackageKind::kZip, package);
    readers.rar = std::make_unique<FakeReader>(engines::PackageKind::kRar, package);
    readers.ace = std::make_unique<FakeReader>(engines::PackageKind::kAce, package);
    Make();
    Begin("P");
  }
  FakePackageScript package;
};

TEST(DestinationWindow, ANumericSizeIsShownForEveryKindAndNoPackageIsRead) {
  for (const char* file : {"p.zip", "p.rar", "p.ace"}) {
    Destination d(file, "2048");
    d.os.freeBytes["C:\\"] = 500ull * 1024 * 1024;
    d.installation->Activate();
    EXPECT_EQ(d.dest.spaceRequired, "2 MB") << file;
    EXPECT_EQ(d.dest.spaceAvailable, "500 MB") << file;
    EXPECT_TRUE(d.dest.finishEnabled) << file;
    EXPECT_TRUE(d.package.calls.empty()) << file;
    EXPECT_EQ(d.progress.elapsed, "00.00.00");
  }
}

TEST(DestinationWindow, ARarWithoutSizeIsListedFileByFile) {
  Destination d("p.rar", "");
  d.package.entries = {{"a", 1500}, {"b", 1500}, {"c", 1500}};
  d.installation->Activate();
  // Each file's size is divided on its own: 3 KB, not 4 KB.
  EXPECT_EQ(d.dest.spaceRequired, "3 KB");
  EXPECT_TRUE(d.dest.finishEnabled);
  EXPECT_EQ(d.package.calls, (std::vector<std::string>{"open D:\\Data\\p.rar", "list"}));
  // Activation recomputes everything.
  d.installation->Activate();
  EXPECT_EQ(d.dest.spaceRequired, "3 KB");
}

TEST(DestinationWindow, RarListingErrors) {
  {
    Destination d("p.rar", "many");
    d.package.entries = {{"a", 4096}, {"b", 4096}, {"c", 4096}};
    d.package.listResult = Failed(Failure::kDamaged);
    d.package.listedBeforeFailure = 2;
    d.installation->Activate();
    EXPECT_EQ(d.os.boxes.back(), "error:Setup|Header file broken!");
    EXPECT_EQ(d.dest.spaceRequired, "8 KB");  // what was summed
    EXPECT_FALSE(d.dest.finishEnabled);
    // Finish cannot start it.
    d.installation->Start();
    EXPECT_EQ(d.package.calls.size(), 2u);
  }
  struct {
    Failure failure;
    const char* message;
  } cases[] = {
      {Failure::kNotAnArchive, "Unable to open rar archive: File is not valid RAR archive!"},
      {Failure::kCannotOpen, "Unable to open rar archive: File open error!"},
      {Failure::kDamaged, "Unable to open rar archive: Archive header broken!"},
      {Failure::kNoMemory,
       "Unable to open rar archive: Not enough memory to initialize data structures!"},
      {Failure::kPasswordNeeded, "A password is needed for p.rar"},
  };
  for (const auto& c : cases) {
    Destination d("p.rar", "");
    d.package.openResult = Failed(c.failure);
    d.installation->Activate();
    EXPECT_EQ(d.os.boxes.back(), std::string("error:Setup|") + c.message);
    EXPECT_FALSE(d.dest.finishEnabled);
  }
}

TEST(DestinationWindow, FreeSpaceOfTheFoldersDriveAndOfPickedFolders) {
  Destination d("p.zip", "10");
  d.installation->TypeFolder("Q:\\Nowhere");  // a drive that does not exist
  d.installation->Activate();
  EXPECT_EQ(d.dest.spaceAvailable, "1 KB");

  d.os.dirs.insert("C:\\Games");
  d.os.freeBytes["C:\\"] = 12345ull * 1024 * 1024 + 77;
  d.installation->ChooseFolder("C:\\Games");
  EXPECT_EQ(d.dest.folder, "C:\\Games\\P");
  EXPECT_EQ(d.installation->State().folder, "C:\\Games\\P");
  EXPECT_EQ(d.dest.spaceAvailable, "12,345 MB");
  // A virtual folder (My Computer) changes nothing.
  d.installation->ChooseFolder("");
  EXPECT_EQ(d.dest.folder, "C:\\Games\\P");
  d.os.dirs.insert("E:\\");
  d.installation->ChooseFolder("E:\\");
  EXPECT_EQ(d.dest.spaceAvailable, "1 MB");
}

TEST(DestinationWindow, AFolderPickedInTheTreeKeepsTheProgramsOwnFolder) {
  InstallFixture f(
      "<PROGRAM>\n<NAME>AC/DC: Live</NAME>\n<PGMNAME>p.zip</PGMNAME>\n</PROGRAM>\n"
      "<PROGRAM>\n<NAME>Chess</NAME>\n<PGMNAME>p.zip</PGMNAME>\n"
      "<INSTALLPATH>D:\\</INSTALLPATH>\n</PROGRAM>\n");
  f.os.files["D:\\Data\\p.zip"] = "PK";
  f.os.dirs.insert("D:\\Games");
  Installation& i = f.Make();
  // Without an install path: the program-files folder and the caption made into a name.
  f.Begin("AC/DC: Live");
  EXPECT_EQ(f.dest.folder, "C:\\Program Files\\AC DC Live");
  EXPECT_EQ(f.dest.browsed.back(), "C:\\Program Files");
  i.ChooseFolder("D:\\Games");
  EXPECT_EQ(f.dest.folder, "D:\\Games\\AC DC Live");
  EXPECT_EQ(i.State().folder, "D:\\Games\\AC DC Live");
  i.ChooseFolder("C:\\");
  EXPECT_EQ(i.State().folder, "C:\\AC DC Live");
  // Typed freely, the field is taken as it is.
  i.TypeFolder("D:\\Anything");
  EXPECT_EQ(i.State().folder, "D:\\Anything");
  // A proposal that is a drive's top folder has no name of its own: the caption gives it.
  i.Dismiss();
  f.Begin("Chess");
  EXPECT_EQ(f.dest.folder, "D:\\");
  i.ChooseFolder("D:\\Games");
  EXPECT_EQ(i.State().folder, "D:\\Games\\Chess");
}

TEST(DestinationWindow, TheSpaceAvailableFollowsTheTypedFolder) {
  Destination d("p.zip", "10");
  d.os.freeBytes["C:\\"] = 70ull * 1024 * 1024 * 1024;
  d.os.freeBytes["T:\\"] = 2ull * 1024 * 1024;
  d.os.freeBytes["\\\\srv\\apps\\"] = 300ull * 1024 * 1024;
  d.installation->Activate();
  EXPECT_EQ(d.dest.spaceAvailable, "70.0 GB");
  struct {
    const char* typed;
    const char* available;
  } cases[] = {
      {"t:\\Chess", "2 MB"},    {"\\\\srv\\apps\\Chess", "300 MB"},
      {"Q:\\Chess", "1 KB"},  // no such drive: nothing can be read, as on activation
      {"Chess", "1 KB"},      // not a full path
      {"C:\\Chess", "70.0 GB"},
  };
  for (const auto& c : cases) {
    d.installation->TypeFolder(c.typed);
    d.installation->TypingPaused();
    EXPECT_EQ(d.dest.spaceAvailable, c.available) << c.typed;
  }
}

TEST(DestinationWindow, WithoutAnAceReaderAnAcePackageStops) {
  InstallFixture f(Program("p.ace", "10"));
  f.os.files["D:\\Data\\p.ace"] = "x";
  f.Make();
  f.Begin("P");
  f.installation->Activate();
  EXPECT_EQ(f.os.boxes.back(), "error:Setup|Unacev2.dll not found!");
  EXPECT_TRUE(f.installation->State().stopped);
  EXPECT_EQ(f.dest.spaceRequired, "");
}

TEST(DestinationWindow, CancelBringsBackTheMainWindow) {
  Destination d("p.zip", "10");
  EXPECT_FALSE(d.main.visible);
  d.os.currentDir = "E:\\";
  d.installation->Dismiss();
  EXPECT_TRUE(d.main.visible);
  EXPECT_FALSE(d.dest.visible);
  EXPECT_EQ(d.os.currentDir, "D:\\");
}

}  // namespace
}  // namespace qm::install
