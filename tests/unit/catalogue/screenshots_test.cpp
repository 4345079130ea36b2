#include "catalogue/screenshots.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qm::catalogue {
namespace {

// Records what the viewer asks of the window.
class FakeHost : public ScreenshotHost {
 public:
  bool zip = true;
  bool idle = true;
  std::map<std::string, std::string> members;  // archive member -> bytes
  std::set<std::string> files;
  std::set<std::string> broken;  // file paths and member bytes that do not decode
  std::string counter;
  std::vector<std::string> archiveReads;
  std::string shown;  // "data:<kind>" or "file:<path>:<transparent>"
  bool revealed = false;
  int focus = 0;

  bool ZipAvailable() override { return zip; }
  bool ArchiveIdle() override { return idle; }
  std::optional<std::string> ReadArchiveMember(const std::string& m) override {
    archiveReads.push_back(m);
    auto it = members.find(m);
    if (it == members.end()) return std::nullopt;
    return it->second;
  }
  bool FileExists(const std::string& p) override { return files.count(p) > 0; }
  void SetCounter(const std::string& t) override { counter = t; }
  void RevealPicture() override { revealed = true; }
  bool ShowPictureData(const std::string& data, PictureKind kind) override {
    if (broken.count(data)) return false;
    shown = "data:" + data + ":" + std::to_string(static_cast<int>(kind));
    return true;
  }
  bool ShowPictureFile(const std::string& path, PictureKind, bool transparent) override {
    if (broken.count(path)) return false;
    shown = "file:" + path + (transparent ? ":transparent" : ":opaque");
    return true;
  }
  void FocusTree() override { ++focus; }
};

Catalogue WithShots(std::vector<std::optional<std::vector<std::string>>> lists) {
  Catalogue cat;
  SetDefaultTexts(cat.LanguageTexts);
  for (auto& l : lists) {
    MenuDataRec e;
    if (l) {
      std::vector<Text> names;
      for (const std::string& name : *l) names.push_back(cat.texts->Keep(name));
      e.Screenshots = cat.texts->KeepList(names);
    }
    cat.MenuData.push_back(e);
  }
  return cat;
}

TEST(Screenshots, StepsThroughThreeWithoutWrapping) {
  Catalogue cat = WithShots({std::vector<std::string>{"a.png", "b.jpg", "c.gif"}});
  FakeHost host;
  host.files = {"More\\a.png", "More\\b.jpg", "More\\c.gif"};
  ScreenshotState st;
  ShowPic(cat, 0, 0, st, host);
  EXPECT_EQ(host.counter, "1 of 3");
  EXPECT_EQ(host.shown, "file:More\\a.png:opaque");
  EXPECT_EQ(host.focus, 1);
  const char* forward[] = {"2 of 3", "3 of 3", "3 of 3"};
  for (const char* want : forward) {
    NextScreenshot(cat, 0, st, host);
    EXPECT_EQ(host.counter, want);
  }
  EXPECT_EQ(st.CurrentScreenshotIndex, 2);
  EXPECT_EQ(host.shown, "file:More\\c.gif:transparent");
  const char* back[] = {"2 of 3", "1 of 3", "1 of 3"};
  for (const char* want : back) {
    PreviousScreenshot(cat, 0, st, host);
    EXPECT_EQ(host.counter, want);
  }
  EXPECT_EQ(st.CurrentScreenshotIndex, 0);
  EXPECT_EQ(st.CurrentScreenshotName, "a.png");
}

TEST(Screenshots, SingleShowsWithoutCounterAndNoSelectionShowsNothing) {
  Catalogue cat = WithShots({std::vector<std::string>{"only.bmp"}});
  FakeHost host;
  host.files = {"More\\only.bmp"};
  ScreenshotState st;
  st.CurrentScreenshotName = "old";
  ShowPic(cat, -1, 0, st, host);
  EXPECT_EQ(st.CurrentScreenshotName, "");
  EXPECT_EQ(host.shown, "");
  ShowPic(cat, 0, 0, st, host);
  EXPECT_EQ(host.counter, "");
  EXPECT_EQ(host.shown, "file:More\\only.bmp:transparent");
  EXPECT_EQ(st.source, PictureSource::File);
}

TEST(Screenshots, NamesThatAreNeverLoaded) {
  // "-" never reads the archive; four characters or fewer never load a file; unknown
  // extensions load nothing.
  struct {
    const char* name;
    bool readsArchive;
  } cases[] = {{"-", false}, {" ", false}, {"a.gi", true}, {"a.tif", true}};
  for (const auto& c : cases) {
    Catalogue cat = WithShots({std::vector<std::string>{c.name}});
    cat.settings.ResourceFile = "res.zip";
    FakeHost host;
    host.files = {std::string("More\\") + c.name};
    ScreenshotState st;
    ShowPic(cat, 0, 0, st, host);
    EXPECT_EQ(host.shown, "") << c.name;
    EXPECT_EQ(host.archiveReads.empty(), !c.readsArchive) << c.name;
  }
}

TEST(Screenshots, ArchiveBeforeFilesAndJpegOnlyFromFiles) {
  Catalogue cat = WithShots({std::vector<std::string>{"x.jpg", "y.jpeg", "gone.png"}});
  cat.settings.ResourceFile = "res.zip";
  FakeHost host;
  host.members = {{"More\\x.jpg", "J"}, {"More\\y.jpeg", "E"}};
  host.files = {"More\\x.jpg", "More\\y.jpeg"};
  ScreenshotState st;

  ShowPic(cat, 0, 0, st, host);
  EXPECT_EQ(host.shown, "data:J:1");
  EXPECT_EQ(st.source, PictureSource::Archive);

  // ".JPEG" is read from the archive but not decoded from it; the file shows.
  ShowPic(cat, 0, 1, st, host);
  EXPECT_EQ(host.shown, "file:More\\y.jpeg:transparent");
  EXPECT_EQ(host.archiveReads.back(), "More\\y.jpeg");

  // Missing from archive and folder: nothing is taken up and the old picture stays.
  host.shown.clear();
  EXPECT_FALSE(ShowPic(cat, 0, 2, st, host));
  EXPECT_EQ(host.shown, "");
  EXPECT_EQ(st.CurrentScreenshotName, "");
  EXPECT_EQ(st.CurrentScreenshotIndex, 1);

  // A member that does not decode counts as missing: the file of that name is tried.
  host.members["More\\gone.png"] = "bad";
  host.broken = {"bad"};
  host.files.insert("More\\gone.png");
  EXPECT_TRUE(ShowPic(cat, 0, 2, st, host));
  EXPECT_EQ(host.shown, "file:More\\gone.png:opaque");
  EXPECT_EQ(st.source, PictureSource::File);

  // A busy engine is skipped; the file is tried.
  host.idle = false;
  host.archiveReads.clear();
  ShowPic(cat, 0, 0, st, host);
  EXPECT_TRUE(host.archiveReads.empty());
  EXPECT_EQ(host.shown, "file:More\\x.jpg:transparent");

  // Without a usable engine the archive is not read either.
  host.idle = true;
  host.zip = false;
  ShowPic(cat, 0, 0, st, host);
  EXPECT_TRUE(host.archiveReads.empty());
}

// Pictures that are missing or do not decode are passed over in both directions, and the
// counter always names the picture on show.
TEST(Screenshots, SteppingPassesOverPicturesThatCannotShow) {
  Catalogue cat =
      WithShots({std::vector<std::string>{"a.png", "gone.png", "bad.png", "d.png", "e.png"},
                 std::vector<std::string>{"missing.png", "two.png", "three.png"},
                 std::vector<std::string>{"x.png", "y.png"}, std::nullopt});
  FakeHost host;
  host.files = {"More\\a.png",   "More\\bad.png",   "More\\d.png",
                "More\\two.png", "More\\three.png", "More\\x.png"};
  host.broken = {"More\\bad.png"};
  ScreenshotState st;
  ASSERT_TRUE(ShowPic(cat, 0, 0, st, host));
  struct {
    bool next;
    const char* counter;
    const char* shown;
  } steps[] = {
      {true, "4 of 5", "file:More\\d.png:opaque"},  // over a missing and an undecodable one
      {true, "4 of 5", "file:More\\d.png:opaque"},  // the last one is missing: no change
      {false, "1 of 5", "file:More\\a.png:opaque"},
      {false, "1 of 5", "file:More\\a.png:opaque"},
  };
  for (const auto& s : steps) {
    if (s.next) {
      NextScreenshot(cat, 0, st, host);
    } else {
      PreviousScreenshot(cat, 0, st, host);
    }
    EXPECT_EQ(host.counter, s.counter);
    EXPECT_EQ(host.shown, s.shown);
  }

  // A new entry whose first picture cannot show: "1 of 3" without a picture, and ">>" goes on
  // from there, not from where the previous entry stood.
  NextScreenshot(cat, 0, st, host);
  ASSERT_EQ(host.counter, "4 of 5");
  host.shown.clear();
  EXPECT_FALSE(ShowPic(cat, 1, 0, st, host));
  EXPECT_EQ(host.counter, "1 of 3");
  EXPECT_EQ(st.CurrentScreenshotName, "");
  NextScreenshot(cat, 1, st, host);
  EXPECT_EQ(host.counter, "2 of 3");
  EXPECT_EQ(host.shown, "file:More\\two.png:opaque");
  EXPECT_EQ(st.CurrentScreenshotName, "two.png");
  // Back to the first, which cannot show: nothing changes.
  PreviousScreenshot(cat, 1, st, host);
  EXPECT_EQ(host.counter, "2 of 3");
  EXPECT_EQ(st.CurrentScreenshotName, "two.png");

  // Nothing after the shown picture can show: the counter stays.
  ASSERT_TRUE(ShowPic(cat, 2, 0, st, host));
  NextScreenshot(cat, 2, st, host);
  EXPECT_EQ(host.counter, "1 of 2");
  EXPECT_EQ(st.CurrentScreenshotName, "x.png");

  // An entry without a list shows nothing and the buttons do nothing.
  host.shown.clear();
  ShowPic(cat, 3, 0, st, host);
  NextScreenshot(cat, 3, st, host);
  PreviousScreenshot(cat, 3, st, host);
  EXPECT_EQ(host.shown, "");
  EXPECT_EQ(st.CurrentScreenshotName, "");
}

TEST(MoreLaunch, PathsAndNotepad) {
  struct {
    const char *base, *prefix, *file, *dir, *name;
    bool notepad;
  } cases[] = {
      {"C:\\disc", "More\\", "readme.nfo", "C:\\disc\\More\\", "readme.nfo", true},
      {"C:\\disc\\", "More\\", "Readme.NFO", "C:\\disc\\More\\", "Readme.NFO", true},
      {"C:\\disc", "More\\", "readme.txt", "C:\\disc\\More\\", "readme.txt", false},
      {"C:\\disc", "More\\", "docs\\manual.pdf", "C:\\disc\\More\\docs\\", "manual.pdf", false},
      {"C:\\Temp\\qm\\", "Extras\\", "info.nfo.txt", "C:\\Temp\\qm\\Extras\\", "info.nfo.txt",
       false},
  };
  for (const auto& c : cases) {
    MoreLaunch m = PlanMoreLaunch(c.base, c.prefix, c.file);
    EXPECT_EQ(m.directory, c.dir) << c.file;
    EXPECT_EQ(m.fileName, c.name) << c.file;
    EXPECT_EQ(m.path, std::string(c.dir) + c.name) << c.file;
    EXPECT_EQ(m.notepad, c.notepad) << c.file;
  }
}

}  // namespace
}  // namespace qm::catalogue
