// An installation is all or nothing: cancelled, failed at any step, or ended with its process
// in the middle, it leaves the files and the registry as they were, and only a committed one
// says it is done.
#include <gtest/gtest.h>

#include <algorithm>

#include "journal/journal.h"
#include "unit/install/ready_fixture.h"

namespace qm::install {
namespace {

using platform::RegRoot;
using testing::Ready;

constexpr char kScript[] =
    "set uninstall: \"full\"\n"
    "create shortcut: \"C:\\Users\\Tester\\Start Menu\\Chess\\Chess\" filename: "
    "\"{destdir}\\bin\\chess.exe\"\n"
    "create registrystring: \"HKCU\\Software\\Chess\" key: \"Path\" value: \"{destdir}\"\n"
    "create registrystring: \"HKCU\\Software\\Chess\\Options\" key: \"Level\" value: \"3\"\n";

constexpr char kCancelQuestion[] =
    "yesno, no by default:Cancel the installation? Everything it has done so far will be undone.";

// Chess from a package whose files go into the fake's files, with a script that makes a
// shortcut, writes a registry value over one that was there and another in a new key, and
// asks for the full uninstall. C:\Chess holds a file of the user's and an older, read-only
// copy of one of the package's files.
struct Scripted : Ready {
  explicit Scripted(const std::string& file = "p.zip") : Ready(file, "10", kScript) {
    package.writeTo = &os;
    package.entries = {
        {"bin/chess.exe", 4, {4}}, {"bin/lib/engine.dll", 4, {4}}, {"readme.txt", 2, {2}}};
    os.files["D:\\uninst.ex_"] = "MZ";
    os.dirs.insert("C:\\Chess");
    os.files["C:\\Chess\\mine.txt"] = "the user's";
    os.files["C:\\Chess\\readme.txt"] = "old readme";
    os.readOnly.insert("C:\\Chess\\readme.txt");
    os.SetValue(RegRoot::CurrentUser, "Software\\Chess", "Path", "C:\\Old");
    for (const char* d : {"C:\\Users", "C:\\Users\\Tester", "C:\\Users\\Tester\\Start Menu"})
      os.dirs.insert(d);
  }
};

// What an installation may change.
struct Snapshot {
  std::map<std::string, std::string> files;
  std::set<std::string> dirs, readOnly;
  std::map<std::pair<RegRoot, std::string>, std::map<std::string, std::string>> keys;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Snap(const testing::FakePlatform& os) {
  return {os.files, os.dirs, os.readOnly, os.keys};
}

// Files that differ, for the failure message.
std::string Diff(const Snapshot& a, const Snapshot& b) {
  std::string out;
  for (const auto& [path, bytes] : a.files)
    if (!b.files.count(path) || b.files.at(path) != bytes) out += " -" + path;
  for (const auto& [path, bytes] : b.files)
    if (!a.files.count(path)) out += " +" + path;
  for (const std::string& d : a.dirs)
    if (!b.dirs.count(d)) out += " -dir " + d;
  for (const std::string& d : b.dirs)
    if (!a.dirs.count(d)) out += " +dir " + d;
  if (a.keys != b.keys) out += " (registry)";
  if (a.readOnly != b.readOnly) out += " (read-only marks)";
  return out;
}

bool Undone(const std::vector<std::string>& boxes) {
  return !boxes.empty() && EndsWith(boxes.back(), " The installation has been undone.");
}

// The change at which the commit was recorded, counted from `first`.
int CommitChange(const testing::FakePlatform& os, int first) {
  for (const auto& [change, bytes] : os.appended)
    if (StartsWith(bytes, "commit")) return change - first;
  return -1;
}

// Every change of a whole installation fails in turn, and in turn ends the process there;
// after the next start has undone what was left, the files and the registry are as before,
// unless the commit was on the disk: then the installation is complete.
TEST(Undo, AnInstallationThatFailsOrEndsAtAnyChangeLeavesEverythingAsItWas) {
  Scripted whole;
  const Snapshot before = Snap(whole.os);
  const int first = whole.os.changes;
  whole.installation->Start();
  ASSERT_EQ(whole.installation->State().outcome, Outcome::Done);
  ASSERT_TRUE(whole.CompletionShown());
  const int changes = whole.os.changes - first;
  const int commit = CommitChange(whole.os, first);
  ASSERT_GT(commit, 0);
  whole.installation.reset();
  const Snapshot installed = Snap(whole.os);
  ASSERT_NE(installed, before);
  // Installed: the user's file, the package's, the old readme replaced and no journal left.
  EXPECT_EQ(installed.files.at("C:\\Chess\\mine.txt"), "the user's");
  EXPECT_EQ(installed.files.at("C:\\Chess\\readme.txt"), "data of readme.txt");
  EXPECT_FALSE(installed.readOnly.count("C:\\Chess\\readme.txt"));
  EXPECT_EQ(installed.files.count("C:\\Users\\Tester\\Start Menu\\Chess\\Chess.lnk"), 1u);
  EXPECT_TRUE(whole.os.ListDir(Ready::kJournals)->empty());
  EXPECT_EQ(
      std::count_if(installed.files.begin(), installed.files.end(),
                    [](const auto& f) { return f.first.find(".qmold") != std::string::npos; }),
      0);

  for (bool crash : {false, true}) {
    for (int k = 1; k <= changes; ++k) {
      SCOPED_TRACE((crash ? "the process ends at change " : "failure at change ") +
                   std::to_string(k) + " of " + std::to_string(changes));
      Scripted r;
      ASSERT_EQ(Snap(r.os), before);
      r.os.failAt = r.os.changes + k;
      r.os.crashAtFailure = crash;
      bool ended = false;
      try {
        r.installation->Start();
      } catch (const testing::SimulatedCrash&) {
        ended = true;
      }
      ASSERT_EQ(ended, crash);
      const Outcome outcome = r.installation->State().outcome;
      r.installation.reset();  // the process is gone, and with it its hold on the journal
      r.os.crashed = false;
      r.os.failAt = 0;
      // The next start.
      const std::vector<journal::Recovered> recovered =
          journal::RecoverUnfinished(r.os, r.os, Ready::kJournals);
      EXPECT_TRUE(r.os.ListDir(Ready::kJournals)->empty());
      if (!crash) {
        // The installation undid itself, or completed without the change that failed (a script
        // line, which never stops the installation).
        EXPECT_TRUE(recovered.empty());
        if (outcome == Outcome::Done) {
          EXPECT_TRUE(r.CompletionShown());
          EXPECT_EQ(r.os.files.at("C:\\Chess\\readme.txt"), "data of readme.txt");
          EXPECT_EQ(r.os.files.count("C:\\Chess\\readme.txt.qmold"), 0u);
        } else {
          EXPECT_EQ(Snap(r.os), before) << Diff(before, Snap(r.os));
          EXPECT_FALSE(r.CompletionShown());
          // Refused before it began (its journal could not be started) or failed and undone.
          if (outcome == Outcome::Failed) {
            EXPECT_TRUE(Undone(r.os.boxes)) << (r.os.boxes.empty() ? "" : r.os.boxes.back());
          } else {
            EXPECT_EQ(outcome, Outcome::Refused);
          }
        }
      } else if (k <= commit) {
        EXPECT_EQ(Snap(r.os), before) << Diff(before, Snap(r.os));
        EXPECT_FALSE(r.CompletionShown());
        // Unless it ended before its journal said anything, the next start says so.
        ASSERT_LE(recovered.size(), 1u);
        for (const journal::Recovered& found : recovered) {
          EXPECT_EQ(journal::RecoveryMessage(found),
                    "The installation of Chess into C:\\Chess did not complete. Everything it had "
                    "done has been undone.");
        }
      } else {
        EXPECT_EQ(Snap(r.os), installed) << Diff(installed, Snap(r.os));
        EXPECT_TRUE(recovered.empty());
      }
    }
  }
}

// Cancel asks first, with No as the default: No goes on, Yes undoes everything while the
// progress window shows it, then the main window is back; a RAR package says that it stopped
// once everything is undone.
TEST(Undo, CancelAsksAndYesUndoesEverythingBeforeTheMainWindowIsBack) {
  for (const char* file : {"p.zip", "p.rar"}) {
    SCOPED_TRACE(file);
    Scripted r(file);
    const Snapshot before = Snap(r.os);
    r.prompts.defaultNoAnswers = {false, true};
    r.package.beforeEntry = [&](const std::string& name, engines::PackageQuestions&) {
      if (name != "bin/chess.exe") r.installation->Cancel();
    };
    // Pressed again while the question is up: nothing more.
    r.prompts.onDefaultNo = [&] { r.installation->Cancel(); };
    Snapshot atBox;
    r.os.onBox = [&] { atBox = Snap(r.os); };
    r.installation->Start();
    EXPECT_EQ(r.prompts.asked, (std::vector<std::string>{kCancelQuestion, kCancelQuestion}));
    // No went on to the next entry; Yes stopped before the last.
    EXPECT_EQ(r.package.calls.back(), "wrote bin/lib/engine.dll");
    EXPECT_EQ(Snap(r.os), before) << Diff(before, Snap(r.os));
    EXPECT_FALSE(r.progress.undone.empty());
    EXPECT_EQ(r.progress.undoPercent, 100);
    EXPECT_FALSE(r.progress.cancelEnabled);
    EXPECT_EQ(r.installation->State().outcome, Outcome::Cancelled);
    EXPECT_TRUE(r.main.visible);
    EXPECT_FALSE(r.progress.visible);
    if (testing::KindOf(file) == engines::PackageKind::kRar) {
      EXPECT_EQ(r.os.boxes, std::vector<std::string>{"Setup|" + r.cat.LanguageTexts.CANCELMSG});
      EXPECT_EQ(atBox, before);
    } else {
      EXPECT_TRUE(r.os.boxes.empty());
    }
  }
}

TEST(Undo, TheCompletionMessageComesOnlyOnceTheJournalHasCommitted) {
  Scripted r;
  std::optional<std::vector<std::string>> journals;
  bool oldCopyLeft = true;
  r.os.onBox = [&] {
    journals = r.os.ListDir(Ready::kJournals);
    oldCopyLeft = r.os.files.count("C:\\Chess\\readme.txt.qmold") != 0;
  };
  r.installation->Start();
  ASSERT_TRUE(r.CompletionShown());
  ASSERT_TRUE(journals);
  EXPECT_TRUE(journals->empty());
  EXPECT_FALSE(oldCopyLeft);
  // Cancel has nothing left to undo.
  r.installation->Cancel();
  EXPECT_TRUE(r.prompts.asked.empty());
}

// One record covers every file of the package: the flushes of the journal do not grow with
// the number of files.
TEST(Undo, TheJournalFlushesAsOftenForAThousandFilesAsForThree) {
  size_t flushes[2] = {};
  for (int i = 0; i < 2; ++i) {
    Scripted r;
    if (i) {
      r.package.entries.clear();
      for (int n = 0; n < 1000; ++n)
        r.package.entries.push_back(
            {"bin/f" + std::to_string(n % 7) + "/" + std::to_string(n), 1, {1}});
      r.package.entries.push_back({"bin/chess.exe", 4, {4}});
    }
    r.installation->Start();
    ASSERT_TRUE(r.CompletionShown());
    flushes[i] = r.os.appended.size();
  }
  EXPECT_EQ(flushes[0], flushes[1]);
}

// A journal another Setup holds open belongs to an installation that is running: the next
// start leaves it alone.
TEST(Undo, AnInstallationInProgressIsNotUndoneByAnotherStart) {
  Scripted r;
  std::vector<journal::Recovered> found;
  r.package.beforeEntry = [&](const std::string& name, engines::PackageQuestions&) {
    if (name == "readme.txt") found = journal::RecoverUnfinished(r.os, r.os, Ready::kJournals);
  };
  r.installation->Start();
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(r.CompletionShown());
  EXPECT_EQ(r.os.files.at("C:\\Chess\\bin\\chess.exe"), "data of bin/chess.exe");
}

}  // namespace
}  // namespace qm::install
