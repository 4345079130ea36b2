// TfrmUninstall: Uninst.exe's window, in the style of the installation windows: the white banner
// with the two headlines and the small picture, the info text naming the program, Remove and
// Cancel, and a progress bar while the installation is removed.
#pragma once

#include <windows.h>

#include <string>

#include "platform/services.h"
#include "tools/uninst/removal.h"
#include "uninstall/manifest.h"
#include "win32/kit/controls.h"
#include "win32/kit/page.h"

namespace qm::uninst {

class UninstallWindow : public win32::PageWindow {
 public:
  UninstallWindow(const uninstall::Manifest& manifest, const Places& places, platform::Services& os)
      : manifest_(manifest), places_(places), os_(os) {}

  // Creates and shows the window; false when it could not be created.
  bool Create();
  // Runs the message loop until the window is closed; returns the program's exit code: 0 after
  // a complete removal, kExitIncomplete after an incomplete one or a cancel.
  int Run();
  // Remove was pressed and the removal ran.
  bool Removed() const { return removed_; }

 private:
  friend struct win32::WindowObject<UninstallWindow>;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void CreateControls();
  void RemoveClick();

  const uninstall::Manifest& manifest_;
  const Places& places_;
  platform::Services& os_;
  bool busy_ = false;
  bool removed_ = false;
  int exitCode_ = kExitIncomplete;
};

}  // namespace qm::uninst
