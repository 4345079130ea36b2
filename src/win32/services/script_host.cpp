#include "win32/services/script_host.h"

#include "script/interpreter.h"
#include "win32/services/services_win32.h"

namespace qm::win32 {

namespace {

script::InstallWindows* g_installWindows = nullptr;

const std::string& ErrorCaption(const catalogue::Catalogue& catalogue) {
  return catalogue.LanguageTexts.ErrorCaption;
}

}  // namespace

script::ScriptState& ScriptStateInstance() {
  static script::ScriptState state;
  return state;
}

script::InstallWindows& InstallWindowsInstance() {
  static script::InstallWindows fallback;
  return g_installWindows ? *g_installWindows : fallback;
}

void SetInstallWindows(script::InstallWindows* windows) {
  g_installWindows = windows;
}

script::ScriptContext MakeScriptContext(const catalogue::Catalogue& catalogue,
                                        const session::Session& session,
                                        const script::SelectionSource& selection) {
  return script::ScriptContext{catalogue,
                               session,
                               selection,
                               Win32Services(),
                               ScriptStateInstance(),
                               InstallWindowsInstance()};
}

void ShowUnexpectedError(HWND owner, const std::string& caption, const std::exception& error) {
  Win32Dialogs box;
  box.owner = owner;
  box.ShowError(caption, error.what());
}

bool RunGuarded(HWND owner, const catalogue::Catalogue& catalogue,
                const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    ShowUnexpectedError(owner, ErrorCaption(catalogue), e);
    return false;
  }
}

bool RunScriptGuarded(HWND owner, std::string_view script, const catalogue::Catalogue& catalogue,
                      const session::Session& session, const script::SelectionSource& selection) {
  return RunGuarded(owner, catalogue, [&] {
    script::ScriptContext ctx = MakeScriptContext(catalogue, session, selection);
    script::RunScript(ctx, script);
  });
}

}  // namespace qm::win32
