// Running scripts from the windows of Setup.exe: the process-wide script state and the guard
// that turns an error ending a script into an error box.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "catalogue/model.h"
#include "script/context.h"

namespace qm::win32 {

// The install options and script outputs, one set per process.
script::ScriptState& ScriptStateInstance();

// The installation windows scripts talk to. Until SetInstallWindows names the real ones, a
// default keeps the values (status text, no check box, no uninstall list open).
script::InstallWindows& InstallWindowsInstance();
void SetInstallWindows(script::InstallWindows* windows);  // nullptr restores the default

// A context over the Win32 services and the process-wide state.
script::ScriptContext MakeScriptContext(const catalogue::Catalogue& catalogue,
                                        const session::Session& session,
                                        const script::SelectionSource& selection);

// Shows an error that travelled out of an event handler in an error box owned by `owner`; the
// program keeps running.
void ShowUnexpectedError(HWND owner, const std::string& caption, const std::exception& error);

// Runs `handler`; an error that travels out of it is shown as ShowUnexpectedError does, with
// the interface text ERROR as caption. Returns false in that case. For event handlers that run
// scripts or other code which may meet such errors (the install command, for one).
bool RunGuarded(HWND owner, const catalogue::Catalogue& catalogue,
                const std::function<void()>& handler);

// Runs `script`; an error that ends it (clipboard or shell link object unavailable) is shown
// in an error box captioned with the interface text ERROR. Returns false in that case.
bool RunScriptGuarded(HWND owner, std::string_view script, const catalogue::Catalogue& catalogue,
                      const session::Session& session, const script::SelectionSource& selection);

}  // namespace qm::win32
