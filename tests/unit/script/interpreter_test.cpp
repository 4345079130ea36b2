/*
 * Checks the script interpreter against the in-memory platform: how a script splits into lines and
 * arguments, what each command does to files, registry, links, clipboard and windows, and what
 * CheckScript's pre-scan reads. Fixture tests hand text to RunScript through Run, then inspect
 * what `os`, `windows` and `state` recorded. The expectations show the fixture's expansions:
 * {destdir} is C:\Games\Chess, {tmp} C:\Temp, {desktop} C:\Users\me\Desktop. MakeDir, FCopy and
 * WriteRegistryString are also tested directly on a fresh FakePlatform.
 */
#include "script/interpreter.h"

#include <gtest/gtest.h>

#include "unit/script/script_fixture.h"

namespace qm::script {
namespace {

using platform::RegRoot;
using platform::ShowMode;
using testing::ScriptFixture;

class InterpreterTest : public ::testing::Test, public ScriptFixture {
 protected:
  void Run(std::string_view script) { RunScript(ctx, script); }
};

// A lone "\r" ends a line too, so "\tb\rc" yields "b" and "c". Each line is trimmed of blanks and
// tabs, and lines left empty are dropped.
TEST(ScriptLinesTest, SplitsAtCrAndLfTrimsAndSkipsEmptyLines) {
  EXPECT_EQ(ScriptLines("  a \r\n\r\n\tb\rc\n\n d"),
            (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(ScriptLines("").empty());
  EXPECT_TRUE(ScriptLines(" \r\n \t").empty());
}

TEST(GetScriptArgumentTest, FirstOccurrenceOneSkippedCharacterQuotedValue) {
  struct Case {
    const char* keyword;
    const char* line;
    const char* value;
  };
  // The keyword is found case-insensitively at its first occurrence and one character after it is
  // skipped. The value then runs from the next quote to the one after it; a missing opening or
  // closing quote gives "". In "filename:\"a.exe\"" the skipped character is the opening quote, so
  // the quote after a.exe opens a value that never closes.
  const Case cases[] = {
      {"filename:", "run filename: \"App.EXE\" flags: \"nowait\"", "App.EXE"},
      {"flags:", "run filename: \"a.exe\" flags: \"NoWait\"", "NoWait"},
      {"filename:", "RUN FILENAME: \"a.exe\"", "a.exe"},
      // No blank: the opening quote is the skipped character.
      {"filename:", "run filename:\"a.exe\"", ""},
      // Two blanks: the second is not skipped, the value is still found after it.
      {"filename:", "run filename:  \"a.exe\"", "a.exe"},
      // The first occurrence counts, even inside another value: here the text between the
      // parameters' closing quote and the flags' opening quote.
      {"flags:", "run filename: \"a.exe\" parameters: \"flags: x\" flags: \"nowait\"", " flags: "},
      {"workingdir:", "run filename: \"a.exe\"", ""},
      {"filename:", "run filename: \"unterminated", ""},
      {"filename:", "run filename: none", ""},
      {"uninstall:", "set uninstall: uninstall: \"Full\"", "Full"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetScriptArgument(c.keyword, c.line), c.value) << c.line;
}

// Without workingdir the program starts in the destination. Flags match case-insensitively, NoWait
// turns waiting off, and minimized wins when maximized is also given.
TEST_F(InterpreterTest, RunFlagsAndWorkingDirectory) {
  struct Case {
    const char* line;
    ShowMode show;
    bool wait;
    const char* dir;
  };
  const Case cases[] = {
      {"run filename: \"{archivedir}\\a.exe\" parameters: \"/x\" workingdir: \"{tmp}\"",
       ShowMode::Normal, true, "C:\\Temp"},
      {"RUN FILENAME: \"{archivedir}\\a.exe\" parameters: \"/x\" flags: \"NoWait,Minimized\"",
       ShowMode::Minimized, false, "C:\\Games\\Chess"},
      {"run filename: \"{archivedir}\\a.exe\" parameters: \"/x\" flags: \"maximized minimized\"",
       ShowMode::Minimized, true, "C:\\Games\\Chess"},
      {"run filename: \"{archivedir}\\a.exe\" parameters: \"/x\" flags: \"MAXIMIZED\"",
       ShowMode::Maximized, true, "C:\\Games\\Chess"},
  };
  for (const Case& c : cases) {
    os.launches.clear();
    Run(c.line);
    ASSERT_EQ(os.launches.size(), 1u) << c.line;
    const auto& l = os.launches[0];
    EXPECT_EQ(l.verb, "Open");
    EXPECT_EQ(l.file, "D:\\a.exe");
    EXPECT_EQ(l.parameters, "/x");
    EXPECT_EQ(l.directory, c.dir) << c.line;
    EXPECT_EQ(l.show, c.show) << c.line;
    EXPECT_EQ(l.wait, c.wait) << c.line;
  }
  // Before a destination exists the working directory is empty; two blanks make no command.
  selection.destination.reset();
  os.launches.clear();
  Run("run filename: \"a.exe\"\r\nrun  filename: \"b.exe\"");
  ASSERT_EQ(os.launches.size(), 1u);
  EXPECT_EQ(os.launches[0].directory, "");
}

// ro.tmp is read-only, so its first Delete fails; its attributes are then cleared and the retry
// succeeds. The missing file adds no pump, which is why there are two pumps for three lines.
TEST_F(InterpreterTest, DeleteClearsAttributesWhenTheFirstAttemptFails) {
  os.files["C:\\Games\\Chess\\a.tmp"] = "x";
  os.files["C:\\Games\\Chess\\ro.tmp"] = "x";
  os.readOnly.insert("C:\\Games\\Chess\\ro.tmp");
  Run("delete filename: \"{destdir}\\a.tmp\"\n"
      "delete filename: \"{destdir}\\ro.tmp\"\n"
      "delete filename: \"{destdir}\\missing.tmp\"");
  EXPECT_TRUE(os.files.empty());
  EXPECT_EQ(os.pumped, 2);  // messages are processed after each attempted deletion
}

TEST_F(InterpreterTest, CopyCreatesTheDirectoryAndHonoursOverwrite) {
  // The fake creates a folder only inside one already in `dirs`, so the chain down to the
  // destination is set up first.
  os.dirs = {"C:", "C:\\Games", "C:\\Games\\Chess"};
  os.files["readme.txt"] = "new";
  os.files["C:\\Games\\Chess\\doc\\readme.txt"] = "old";
  os.dirs.insert("C:\\Games\\Chess\\doc");
  // The trailing backslash joins the file name without doubling. Without OverWrite the existing
  // copy stays.
  Run("copy source: \"readme.txt\" destdir: \"{destdir}\\doc\\\"");
  EXPECT_EQ(os.files["C:\\Games\\Chess\\doc\\readme.txt"], "old");
  Run("copy source: \"readme.txt\" destdir: \"{destdir}\\doc\\\" flags: \"OverWrite\"");
  EXPECT_EQ(os.files["C:\\Games\\Chess\\doc\\readme.txt"], "new");

  // The missing two-level destination is made parent first, as the order in `created` shows.
  Run("copy source: \"readme.txt\" destdir: \"{destdir}\\new\\deep\"");
  EXPECT_EQ(os.created,
            (std::vector<std::string>{"C:\\Games\\Chess\\new", "C:\\Games\\Chess\\new\\deep"}));
  EXPECT_EQ(os.files["C:\\Games\\Chess\\new\\deep\\readme.txt"], "new");

  // The source takes no path variable; a missing source or destination copies nothing.
  const size_t before = os.files.size();
  Run("copy source: \"{archivedir}\\readme.txt\" destdir: \"{destdir}\"\n"
      "copy source: \"missing.txt\" destdir: \"{destdir}\"\n"
      "copy source: \"readme.txt\" destdir: \"\"");
  EXPECT_EQ(os.files.size(), before);
}

// toclipboard text is not expanded. {newline} becomes "\r\n" only in that spelling, so {NEWLINE}
// stays as written. show message expands its text under the caption Information.
TEST_F(InterpreterTest, TextCommands) {
  Run("copy toclipboard: \"{pf} stays\"\n"
      "set statustext: \"Copying...\"\n"
      "set finishtext: \"Done.{newline}Reboot now.{NEWLINE}x\"\n"
      "show message: \"{destdir}\"");
  EXPECT_EQ(os.clipboard, "{pf} stays");
  EXPECT_EQ(windows.statusText, "Copying...");
  EXPECT_EQ(state.FinishText, "Done.\r\nReboot now.{NEWLINE}x");
  EXPECT_EQ(os.boxes, std::vector<std::string>{"Information|C:\\Games\\Chess"});

  // An empty clipboard text keeps the old clipboard, whereas an empty status text replaces the old
  // one.
  Run("copy toclipboard: \"\"\nset statustext: \"\"\nset finishtext: \"second\"");
  EXPECT_EQ(os.clipboard, "{pf} stays");
  EXPECT_EQ(windows.statusText, "");
  EXPECT_EQ(state.FinishText, "second");
}

// Nothing is recorded without an open list or with FullUninstall off. Once both hold, the expanded
// path is added and the empty filename adds nothing.
TEST_F(InterpreterTest, UninstallEntriesNeedFullUninstallAndAnOpenList) {
  const char* script = "uninstall filename: \"{destdir}\\x.dll\"\nuninstall filename: \"\"";
  Run(script);  // no list open
  windows.uninstallList.emplace();
  Run(script);  // FullUninstall off
  EXPECT_TRUE(windows.uninstallList->empty());
  state.FullUninstall = true;
  Run(script);
  EXPECT_EQ(*windows.uninstallList, std::vector<std::string>{"C:\\Games\\Chess\\x.dll"});
}

TEST_F(InterpreterTest, RegistryStringsWithShortAndLongRoots) {
  struct Case {
    const char* keyPath;
    RegRoot root;
    const char* key;
  };
  // Roots match case-insensitively in short and long form before the first backslash. A path with
  // no known root goes whole under CurrentUser.
  const Case cases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\X", RegRoot::LocalMachine, "Software\\X"},
      {"hklm\\Software\\X", RegRoot::LocalMachine, "Software\\X"},
      {"Software\\X", RegRoot::CurrentUser, "Software\\X"},
      {"HKCU\\Software\\X", RegRoot::CurrentUser, "Software\\X"},
      {"hkey_current_user\\Software\\X", RegRoot::CurrentUser, "Software\\X"},
      {"hkcr\\.qm", RegRoot::ClassesRoot, ".qm"},
      {"HKEY_CLASSES_ROOT\\.qm", RegRoot::ClassesRoot, ".qm"},
      {"hku\\.DEFAULT\\X", RegRoot::Users, ".DEFAULT\\X"},
      {"HKEY_USERS\\.DEFAULT\\X", RegRoot::Users, ".DEFAULT\\X"},
      {"hkcc\\X", RegRoot::CurrentConfig, "X"},
      {"HKEY_CURRENT_CONFIG\\X", RegRoot::CurrentConfig, "X"},
      {"HKLM", RegRoot::CurrentUser, "HKLM"},  // a root needs its backslash
  };
  for (const Case& c : cases) {
    os.writes.clear();
    Run(std::string("create registrystring: \"") + c.keyPath +
        "\" key: \"Path\" value: \"{destdir}\"");
    ASSERT_EQ(os.writes.size(), 1u) << c.keyPath;
    EXPECT_EQ(os.writes[0], std::make_tuple(c.root, std::string(c.key), std::string("Path"),
                                            std::string("C:\\Games\\Chess")))
        << c.keyPath;
  }
  os.failRegistryWrites = true;
  EXPECT_FALSE(WriteRegistryString(os, "hkcu\\X", "", "v"));
}

// ".lnk" is appended to the link name, and the working directory is the target's folder with a
// trailing backslash. The link's folder is announced, and the link goes on the open uninstall
// list.
TEST_F(InterpreterTest, ShortcutIsSavedRecordedAndAnnounced) {
  os.dirs = {"C:", "C:\\Users", "C:\\Users\\me", "C:\\Users\\me\\Desktop"};
  os.files["C:\\Games\\Chess\\chess.exe"] = "exe";
  state.FullUninstall = true;
  windows.uninstallList.emplace();
  Run("create shortcut: \"{desktop}\\Chess\" filename: \"{destdir}\\chess.exe\"");
  ASSERT_EQ(os.links.size(), 1u);
  EXPECT_EQ(os.links[0].file, "C:\\Users\\me\\Desktop\\Chess.lnk");
  EXPECT_EQ(os.links[0].path, "C:\\Games\\Chess\\chess.exe");
  EXPECT_EQ(os.links[0].workingDir, "C:\\Games\\Chess\\");
  EXPECT_EQ(os.links[0].arguments, "");
  EXPECT_EQ(*windows.uninstallList, std::vector<std::string>{"C:\\Users\\me\\Desktop\\Chess.lnk"});
  EXPECT_EQ(os.notified, std::vector<std::string>{"C:\\Users\\me\\Desktop"});
  EXPECT_EQ(state.ShortcutMessage, "\r\n\r\nShortcuts created in the Start Menu.");

  // A Start-menu link in a new folder: the folder levels are made, the Programs folder is
  // announced; with desktop shortcuts and the ticked check box the second message replaces it.
  state.DesktopShortcutCount = 1;
  windows.desktopBoxVisible = windows.desktopBoxTicked = true;
  Run("create shortcut: \"{startmenuprg}\\Games\\Chess\" filename: \"{destdir}\\chess.exe\"");
  ASSERT_EQ(os.links.size(), 2u);
  EXPECT_EQ(os.links[1].file, "C:\\Users\\me\\Start Menu\\Programs\\Games\\Chess.lnk");
  EXPECT_EQ(os.created.back(), "C:\\Users\\me\\Start Menu\\Programs\\Games");
  EXPECT_EQ(os.notified.back(), "C:\\Users\\me\\Start Menu\\Programs");
  EXPECT_EQ(state.ShortcutMessage,
            "\r\n\r\nShortcuts created in the Start Menu and on the desktop.");
}

// The destination window's desktop box decides whether the script's desktop shortcuts are
// made: once offered (the script has desktop shortcuts) and cleared, none lands on the desktop,
// however the line names it.
TEST_F(InterpreterTest, AClearedDesktopBoxLeavesOutTheDesktopShortcuts) {
  os.dirs = {"C:", "C:\\Users", "C:\\Users\\me", "C:\\Users\\me\\Desktop"};
  os.files["C:\\Games\\Chess\\chess.exe"] = "exe";
  const std::string script =
      "create shortcut: \"{desktop}\\Chess\" filename: \"{destdir}\\chess.exe\"\n"
      "create shortcut: \"{Desktop}\\Chess 2\" filename: \"{destdir}\\chess.exe\"\n"
      "create shortcut: \"c:\\users\\me\\desktop\\Tools\\Chess 3\" filename: "
      "\"{destdir}\\chess.exe\"\n"
      "create shortcut: \"{startmenuprg}\\Chess\" filename: \"{destdir}\\chess.exe\"\n"
      "create shortcut: \"C:\\Users\\me\\Desktop2\\Chess\" filename: \"{destdir}\\chess.exe\"";
  // With the box cleared, every link at or below the desktop is left out, whether written as
  // {desktop}, {Desktop} or a literal path in any case. Desktop2 only shares the name's start, so
  // it is kept. The desktop wording of the message needs both a counted desktop line and a ticked
  // box.
  struct {
    int desktopLines;  // what the pre-scan counted: the box is offered above 0
    bool ticked;
    std::vector<std::string> links;
    const char* message;
  } cases[] = {
      {1,
       false,
       {"C:\\Users\\me\\Start Menu\\Programs\\Chess.lnk", "C:\\Users\\me\\Desktop2\\Chess.lnk"},
       "Shortcuts created in the Start Menu."},
      {1,
       true,
       {"C:\\Users\\me\\Desktop\\Chess.lnk", "C:\\Users\\me\\Desktop\\Chess 2.lnk",
        "c:\\users\\me\\desktop\\Tools\\Chess 3.lnk",
        "C:\\Users\\me\\Start Menu\\Programs\\Chess.lnk", "C:\\Users\\me\\Desktop2\\Chess.lnk"},
       "Shortcuts created in the Start Menu and on the desktop."},
      // No box was offered: nothing to decide, every link is made.
      {0,
       false,
       {"C:\\Users\\me\\Desktop\\Chess.lnk", "C:\\Users\\me\\Desktop\\Chess 2.lnk",
        "c:\\users\\me\\desktop\\Tools\\Chess 3.lnk",
        "C:\\Users\\me\\Start Menu\\Programs\\Chess.lnk", "C:\\Users\\me\\Desktop2\\Chess.lnk"},
       "Shortcuts created in the Start Menu."},
  };
  for (const auto& c : cases) {
    os.links.clear();
    state.ShortcutMessage.clear();
    state.FullUninstall = true;
    windows.uninstallList.emplace();
    state.DesktopShortcutCount = c.desktopLines;
    windows.desktopBoxVisible = c.desktopLines > 0;
    windows.desktopBoxTicked = c.ticked;
    Run(script);
    std::vector<std::string> files;
    for (const auto& link : os.links) files.push_back(link.file);
    EXPECT_EQ(files, c.links) << c.desktopLines << c.ticked;
    // What was left out is not for the uninstaller either.
    EXPECT_EQ(*windows.uninstallList, c.links) << c.desktopLines << c.ticked;
    EXPECT_EQ(state.ShortcutMessage, std::string("\r\n\r\n") + c.message);
  }
}

// No link is made for a missing target, an empty name, or a name with no folder such as "Chess";
// the message stays empty.
TEST_F(InterpreterTest, ShortcutNeedsAnExistingTargetAndALinkFolder) {
  os.files["C:\\Games\\Chess\\chess.exe"] = "exe";
  Run("create shortcut: \"{desktop}\\Chess\" filename: \"{destdir}\\missing.exe\"\n"
      "create shortcut: \"\" filename: \"{destdir}\\chess.exe\"\n"
      "create shortcut: \"Chess\" filename: \"{destdir}\\chess.exe\"");
  EXPECT_TRUE(os.links.empty());
  EXPECT_EQ(state.ShortcutMessage, "");
}

// A PlatformError leaves Run at once, so later lines never run, yet the current directory is still
// reset to D:\.
TEST_F(InterpreterTest, UnavailableClipboardOrLinkObjectEndsTheScript) {
  os.files["C:\\Games\\Chess\\chess.exe"] = "exe";
  os.failClipboard = true;
  EXPECT_THROW(Run("set statustext: \"one\"\ncopy toclipboard: \"x\"\nset statustext: \"two\""),
               platform::PlatformError);
  EXPECT_EQ(windows.statusText, "one");
  EXPECT_EQ(os.currentDir, "D:\\");

  os.failShellLinkObject = true;
  // Clearing it first shows the failing run sets it again.
  os.currentDir.clear();
  EXPECT_THROW(Run("create shortcut: \"{desktop}\\Chess\" filename: \"{destdir}\\chess.exe\"\n"
                   "set statustext: \"three\""),
               platform::PlatformError);
  EXPECT_EQ(windows.statusText, "one");
  EXPECT_EQ(os.currentDir, "D:\\");
}

TEST_F(InterpreterTest, EmptyScriptOnlyResetsTheCurrentDirectory) {
  Run("\r\n  \r\n");
  EXPECT_EQ(os.currentDir, "D:\\");
  EXPECT_TRUE(os.launches.empty());
  EXPECT_TRUE(os.writes.empty());
}

// CheckScript takes "disable window" as a comma-separated, case-insensitive list: Unpack sets
// NoProgressWindow and FinishMsgBox sets NoFinishMessage. Of two set uninstall lines, the later
// wins. Command words inside a run filename's value set nothing.
TEST(CheckScriptTest, InstallOptions) {
  struct Case {
    const char* script;
    bool skip, noProgress, noFinish, full;
    int desktop;
  };
  const Case cases[] = {
      {"disable window: \"FinishMsgBox,Unpack\"", false, true, true, false, 0},
      {"DISABLE WINDOW: \"unpack\"", false, true, false, false, 0},
      {"disable window: \"Unpack\"\ndisable window: \"finishmsgbox\"", false, false, true, false,
       0},
      {"disable defaultaction", true, false, false, false, 0},
      {"set uninstall: \"FULL\"", false, false, false, true, 0},
      {"set uninstall: uninstall: \"full\"\nset uninstall: \"none\"", false, false, false, false,
       0},
      {"create shortcut: \"{desktop}\\A\" filename: \"a\"\n"
       "create shortcut: \"{Desktop}\\B\" filename: \"b\"\n"
       "create shortcut: \"{desktop}\\C\" filename: \"c\"\n"
       "create shortcut: \"{startmenuprg}\\D\" filename: \"d\"",
       false, false, false, false, 2},
      {"run filename: \"disable defaultaction\"", false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    ScriptState s;
    CheckScript(s, c.script);
    EXPECT_EQ(s.SkipDefaultAction, c.skip) << c.script;
    EXPECT_EQ(s.NoProgressWindow, c.noProgress) << c.script;
    EXPECT_EQ(s.NoFinishMessage, c.noFinish) << c.script;
    EXPECT_EQ(s.FullUninstall, c.full) << c.script;
    EXPECT_EQ(s.DesktopShortcutCount, c.desktop) << c.script;
  }
}

// A trailing backslash is ignored and missing levels are made parent first. An existing folder
// returns true and creates nothing, while a UNC path or a drive not in `dirs` returns false.
TEST(MakeDirTest, WalksTheLevelsAndStopsAtTheFirstFailure) {
  testing::FakePlatform os;
  os.dirs = {"C:", "C:\\A"};
  EXPECT_TRUE(MakeDir(os, "C:\\A\\B\\C\\"));
  EXPECT_EQ(os.created, (std::vector<std::string>{"C:\\A\\B", "C:\\A\\B\\C"}));
  EXPECT_TRUE(MakeDir(os, "C:\\A\\B"));
  EXPECT_EQ(os.created.size(), 2u);

  EXPECT_FALSE(MakeDir(os, "\\\\server\\share\\dir"));
  EXPECT_FALSE(MakeDir(os, "Q:\\new"));  // a missing drive stops the walk at once
  EXPECT_EQ(os.created.size(), 2u);
}

// FCopy overwrites without a flag and fails on a missing source.
TEST(FCopyTest, ReplacesAnExistingDestination) {
  testing::FakePlatform os;
  os.files = {{"a", "new"}, {"b", "old"}};
  EXPECT_TRUE(FCopy(os, "a", "b"));
  EXPECT_EQ(os.files["b"], "new");
  EXPECT_FALSE(FCopy(os, "missing", "b"));
}

}  // namespace
}  // namespace qm::script
