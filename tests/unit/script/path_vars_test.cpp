/*
 * Checks how a leading path variable in script text is expanded against the fixture's catalogue,
 * selection and fake platform. Each table row gives an input, the expected expanded path and the
 * expected bare value of the variable. ExpectCases checks the path and the value from
 * ConvertPathPlusVar, and the path from ConvertPath, so the two functions must agree. Tests change
 * the fixture's selection, session or fake platform before calling ExpectCases. One test builds
 * its own context on a fresh platform, so that none of the fixture's registry values are seen.
 */
#include "script/path_vars.h"

#include <gtest/gtest.h>

#include "unit/script/script_fixture.h"

namespace qm::script {
namespace {

using platform::RegRoot;
using testing::ScriptFixture;

// One row: the text given, the full path expected, and the variable's value alone, which is empty
// wherever nothing is expanded.
struct Case {
  const char* path;
  const char* result;
  const char* value;
};

class PathVarsTest : public ::testing::Test, public ScriptFixture {
 protected:
  // Each failure message carries the input path, so a failing row in a long table can be found.
  void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      ExpandedPath got = ConvertPathPlusVar(ctx, c.path);
      EXPECT_EQ(got.result, c.result) << c.path;
      EXPECT_EQ(got.value, c.value) << c.path;
      EXPECT_EQ(ConvertPath(ctx, c.path), c.result) << c.path;
    }
  }
};

TEST_F(PathVarsTest, EveryVariableWithItsSeparatorRules) {
  // Values lose a trailing backslash: the fixture reports the temp folder as "C:\Temp\" yet the
  // value is "C:\Temp", and a start folder of "D:\" gives "D:". A tail of several characters gets
  // a separating backslash ("{pf}Foo" gives "...\Foo") while a single character is appended
  // directly ("{pf}x"). Program, file and category values are wrapped in double quotes, and
  // variable names match without regard to case.
  ExpectCases({
      {"{pf}", "C:\\Program Files", "C:\\Program Files"},
      {"{pf}\\", "C:\\Program Files\\", "C:\\Program Files"},
      {"{PF}\\Foo", "C:\\Program Files\\Foo", "C:\\Program Files"},
      {"{pf}Foo", "C:\\Program Files\\Foo", "C:\\Program Files"},
      {"{pf}x", "C:\\Program Filesx", "C:\\Program Files"},
      {"{tmp}\\x.txt", "C:\\Temp\\x.txt", "C:\\Temp"},
      {"{Win}", "C:\\Windows", "C:\\Windows"},
      {"{sys}\\drivers", "C:\\Windows\\system32\\drivers", "C:\\Windows\\system32"},
      {"{desktop}\\Chess", "C:\\Users\\me\\Desktop\\Chess", "C:\\Users\\me\\Desktop"},
      {"{startmenuprg}\\Games", "C:\\Users\\me\\Start Menu\\Programs\\Games",
       "C:\\Users\\me\\Start Menu\\Programs"},
      {"{startmenuprgstartup}\\a", "C:\\Users\\me\\Start Menu\\Programs\\Startup\\a",
       "C:\\Users\\me\\Start Menu\\Programs\\Startup"},
      {"{archivedir}\\Data", "D:\\Data", "D:"},
      {"{destdir}\\bin\\x.exe", "C:\\Games\\Chess\\bin\\x.exe", "C:\\Games\\Chess"},
      {"{archivefile}", "\"Tools\\setup.exe\"", "Tools\\setup.exe"},
      {"{archivefilenoext} /s", "\"Tools\\setup\" /s", "Tools\\setup"},
      {"{archivefile} /s", "\"Tools\\setup.exe\"\\ /s", "Tools\\setup.exe"},
      {"{programname}", "\"Chess\"", "Chess"},
      {"{category}\\x", "\"Games\"\\x", "Games"},
  });
}

TEST_F(PathVarsTest, OnlyALeadingKnownVariableIsExpandedAndOnlyOnce) {
  // The variable must stand at the very start. A leading blank or drive stops expansion, and a
  // second variable stays as text. An unknown or unclosed name leaves the input unchanged with an
  // empty value.
  ExpectCases({
      {"C:\\{pf}", "C:\\{pf}", ""},
      {" {pf}\\a", " {pf}\\a", ""},
      {"{pf}\\{programname}", "C:\\Program Files\\{programname}", "C:\\Program Files"},
      {"{x}", "{x}", ""},
      {"{abc}\\d", "{abc}\\d", ""},
      {"{pf", "{pf", ""},
      {"", "", ""},
  });
}

TEST_F(PathVarsTest, SelectionVariablesFollowTheSelectedNode) {
  // With no node selected (-1), none of the selection variables expand.
  selection.selected = -1;
  ExpectCases({{"{programname}\\x", "{programname}\\x", ""},
               {"{archivefile}", "{archivefile}", ""},
               {"{category}", "{category}", ""}});
  selection.selected = 0;  // a category names itself
  ExpectCases({{"{category}", "\"Games\"", "Games"}, {"{programname}", "\"Games\"", "Games"}});
  selection.selected = 2;  // a top-level program has no category; its dot is in a folder name
  ExpectCases({{"{category}", "{category}", ""},
               {"{archivefilenoext}", "\"view.v2\\readme\"", "view.v2\\readme"}});
}

TEST_F(PathVarsTest, DestinationBeforeItIsPreparedEmptiesTheWholePath) {
  // An absent destination, or one still holding "EInstallPath", empties the result. An empty
  // destination leaves the text as given, and a root "E:\" loses its trailing backslash.
  selection.destination = std::nullopt;
  ExpectCases({{"{destdir}\\setup.exe", "", ""}});
  selection.destination = "EInstallPath";
  ExpectCases({{"{destdir}\\setup.exe", "", ""}});
  selection.destination = "";
  ExpectCases({{"{destdir}\\setup.exe", "{destdir}\\setup.exe", ""}});
  selection.destination = "E:\\";
  ExpectCases({{"{destdir}", "E:", "E:"}});
}

TEST_F(PathVarsTest, RegistryFallbacksOfTheSystemFolders) {
  // NoKey leaves the key out; ReadFails stores the "<binary>" value; Missing creates the key
  // without the value.
  enum class Reg { NoKey, ReadFails, Missing };
  struct Fallback {
    const char* var;
    const char* key;
    const char* name;
    RegRoot root;
    Reg reg;
    const char* result;
  };
  const char* cv = "Software\\Microsoft\\Windows\\CurrentVersion";
  // Both a missing key and an unreadable value give "C:\Program files" for {pf} and "C:" for the
  // start-menu variables. For {desktop}, only an unreadable value falls back to "C:". A key
  // without the value leaves {pf}, {desktop} and {startmenuprg} unexpanded.
  const Fallback cases[] = {
      {"{pf}", cv, "ProgramFilesPath", RegRoot::LocalMachine, Reg::NoKey, "C:\\Program files\\x"},
      {"{pf}", cv, "ProgramFilesPath", RegRoot::LocalMachine, Reg::ReadFails,
       "C:\\Program files\\x"},
      {"{pf}", cv, "ProgramFilesPath", RegRoot::LocalMachine, Reg::Missing, "{pf}\\x"},
      {"{desktop}", testing::kShellFolders, "Desktop", RegRoot::CurrentUser, Reg::NoKey,
       "{desktop}\\x"},
      {"{desktop}", testing::kShellFolders, "Desktop", RegRoot::CurrentUser, Reg::ReadFails,
       "C:\\x"},
      {"{desktop}", testing::kShellFolders, "Desktop", RegRoot::CurrentUser, Reg::Missing,
       "{desktop}\\x"},
      {"{startmenuprg}", testing::kShellFolders, "Programs", RegRoot::CurrentUser, Reg::NoKey,
       "C:\\x"},
      {"{startmenuprg}", testing::kShellFolders, "Programs", RegRoot::CurrentUser, Reg::ReadFails,
       "C:\\x"},
      {"{startmenuprg}", testing::kShellFolders, "Programs", RegRoot::CurrentUser, Reg::Missing,
       "{startmenuprg}\\x"},
      {"{startmenuprgstartup}", testing::kShellFolders, "Startup", RegRoot::CurrentUser, Reg::NoKey,
       "C:\\x"},
      {"{startmenuprgstartup}", testing::kShellFolders, "Startup", RegRoot::CurrentUser,
       Reg::ReadFails, "C:\\x"},
  };
  for (const Fallback& c : cases) {
    // A new fake for each row, so the fixture's registry values are absent and only this row's
    // state is seen.
    testing::FakePlatform fresh;
    if (c.reg == Reg::ReadFails) fresh.SetValue(c.root, c.key, c.name, "<binary>");
    if (c.reg == Reg::Missing) fresh.AddKey(c.root, c.key);
    ScriptContext local{cat, session, selection, fresh.services(), state, windows};
    EXPECT_EQ(ConvertPath(local, std::string(c.var) + "\\x"), c.result)
        << c.var << " case " << static_cast<int>(c.reg);
  }
}

TEST_F(PathVarsTest, UnreportedTempAndWindowsFolders) {
  // With no temp or Windows folder reported, {tmp}\setup.log is expected to become "Temp" and
  // {win}\notepad.exe an empty string.
  os.tempDir.clear();
  os.windowsDir.clear();
  ExpectCases({{"{tmp}\\setup.log", "Temp", ""}, {"{win}\\notepad.exe", "", ""}});
}

TEST_F(PathVarsTest, EnvironmentReferencesInSystemFolderValues) {
  // %NAME% references in system-folder registry values are replaced from the environment. A
  // reference to an undefined name leaves the variable unexpanded.
  os.env["ProgramFiles"] = "C:\\Program Files (x86)";
  os.env["USERPROFILE"] = "C:\\Users\\me";
  os.SetValue(RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
              "ProgramFilesPath", "%ProgramFiles%");
  os.SetValue(RegRoot::CurrentUser, testing::kShellFolders, "Desktop", "%USERPROFILE%\\Desktop");
  ExpectCases({{"{pf}\\Acme", "C:\\Program Files (x86)\\Acme", "C:\\Program Files (x86)"},
               {"{desktop}", "C:\\Users\\me\\Desktop", "C:\\Users\\me\\Desktop"}});
  os.SetValue(RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
              "ProgramFilesPath", "%NotDefined%");
  ExpectCases({{"{pf}\\Acme", "{pf}\\Acme", ""}});
  // Only the system folders are expanded: the program folder is taken as it is.
  session.StartDir = "%ProgramFiles%";
  ExpectCases({{"{archivedir}\\x", "%ProgramFiles%\\x", "%ProgramFiles%"}});
}

// Surrounding blanks are trimmed and a missing name expands to nothing. An unclosed reference
// loses its percent sign, so "%A" gives "A" and a lone "%" gives an empty string.
TEST(ExpandLeadingEnvironmentTest, NamesBetweenPercentSigns) {
  testing::FakePlatform os;
  os.env["A"] = "C:\\a";
  os.env["B"] = "\\b";
  os.env["S"] = "\\";
  const std::pair<const char*, const char*> cases[] = {
      {"%A%", "C:\\a"},
      {"  %A%\\sub  ", "C:\\a\\sub"},
      {"%A%%B%", "C:\\a\\b"},  // a leading backslash of a value is dropped, one is put between
      {"%A%tail", "C:\\atail"},
      {"%S%x", "\\x"},  // a one-character value keeps its backslash
      {"%Missing%\\x", "\\x"},
      {"%A", "A"},
      {"%", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ExpandLeadingEnvironment(os, in), out) << in;
}

TEST_F(PathVarsTest, RegistryKeyVariable) {
  os.SetValue(RegRoot::LocalMachine, "software\\acme", "InstallDir", " C:\\Acme\\ ");
  os.SetValue(RegRoot::LocalMachine, "software\\acme", "Raw", "%ProgramFiles%\\Acme");
  os.SetValue(RegRoot::LocalMachine, "software\\acme", "Bin", "<binary>");
  os.SetValue(RegRoot::Users, ".default\\software\\acme", "Path", "C:\\U");
  os.SetValue(RegRoot::CurrentUser, "software\\acme", "InstallDir", "C:\\Mine");
  os.env["ProgramFiles"] = "C:\\PF";
  // A missing key or unreadable value gives just "bin", while a missing name in an existing key
  // gives "\bin". %...% in the value stays as it is. hku reads the Users root, and text without a
  // known root is read as a key under HKCU.
  ExpectCases({
      {"{regkey=hklm\\software\\acme:InstallDir}\\bin", "C:\\Acme\\bin", "C:\\Acme\\"},
      {"{REGKEY=HKLM\\Software\\Acme:installdir}  \\bin  ", "C:\\Acme\\bin", "C:\\Acme\\"},
      {"{regkey=hklm\\software\\acme:InstallDir}", "C:\\Acme", "C:\\Acme\\"},
      {"{regkey=hklm\\software\\missing:InstallDir}\\bin", "bin", ""},
      {"{regkey=hklm\\software\\acme:Nothing}\\bin", "\\bin", ""},
      {"{regkey=hklm\\software\\acme:Bin}\\bin", "bin", ""},
      {"{regkey=hklm\\software\\acme:Raw}", "%ProgramFiles%\\Acme", "%ProgramFiles%\\Acme"},
      {"{regkey=hku\\.default\\software\\acme:Path}\\x", "C:\\U\\x", "C:\\U"},
      {"{regkey=software\\acme:InstallDir}", "C:\\Mine", "C:\\Mine"},
      // The long root names are not known here: the whole text is a key under HKCU.
      {"{regkey=HKEY_LOCAL_MACHINE\\software\\acme:InstallDir}\\bin", "bin", ""},
  });
}

}  // namespace
}  // namespace qm::script
