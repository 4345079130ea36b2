// A small catalogue (a category with one program, a program at the top level) over the fake
// platform, with the folders and registry values a Windows system would report.
#pragma once

#include "catalogue/model.h"
#include "script/context.h"
#include "unit/platform/fake_platform.h"

namespace qm::testing {

inline constexpr const char* kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

struct ScriptFixture {
  ScriptFixture() {
    session.StartDir = "D:\\";
    cat.tree.Add("Games", -1);   // 0: category
    cat.tree.Add("Chess", 0);    // 1: program in it
    cat.tree.Add("Viewer", -1);  // 2: program at the top level
    cat.MenuData.resize(3);
    cat.MenuData[0].IsCategory = true;
    cat.MenuData[1].ProgramFile = "Tools\\setup.exe";
    cat.MenuData[2].ProgramFile = "view.v2\\readme";
    selection.selected = 1;
    selection.destination = "C:\\Games\\Chess";

    os.tempDir = "C:\\Temp\\";
    os.windowsDir = "C:\\Windows";
    os.systemDir = "C:\\Windows\\system32";
    os.SetValue(platform::RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                "ProgramFilesPath", "C:\\Program Files");
    os.SetValue(platform::RegRoot::CurrentUser, kShellFolders, "Desktop", "C:\\Users\\me\\Desktop");
    os.SetValue(platform::RegRoot::CurrentUser, kShellFolders, "Programs",
                "C:\\Users\\me\\Start Menu\\Programs");
    os.SetValue(platform::RegRoot::CurrentUser, kShellFolders, "Startup",
                "C:\\Users\\me\\Start Menu\\Programs\\Startup\\");
  }

  catalogue::Catalogue cat;
  session::Session session;
  script::FixedSelection selection;
  FakePlatform os;
  script::ScriptState state;
  script::InstallWindows windows;
  script::ScriptContext ctx{cat, session, selection, os.services(), state, windows};
};

}  // namespace qm::testing
