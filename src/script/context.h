// What path variables and scripts work with: the catalogue, the main window's selection and
// destination field, the state they share with the installation, and the platform services.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue/model.h"
#include "platform/services.h"
#include "session/session.h"

namespace qm::script {

// The main window's selection and the destination window's path field, as the variables
// {archivefile}, {archivefilenoext}, {programname}, {category} and {destdir} see them.
class SelectionSource {
 public:
  virtual ~SelectionSource() = default;
  // Absolute index of the selected tree node, -1 when none is selected.
  virtual int SelectedIndex() const = 0;
  // Text of the destination path field; std::nullopt while the destination window does not
  // exist.
  virtual std::optional<std::string> DestinationPath() const = 0;
};

// A selection source with fixed values, for callers that have no windows.
class FixedSelection : public SelectionSource {
 public:
  int selected = -1;
  std::optional<std::string> destination;
  int SelectedIndex() const override { return selected; }
  std::optional<std::string> DestinationPath() const override { return destination; }
};

// The parts of the installation windows that scripts reach. This default keeps the values
// itself; the installation windows replace it with one that shows them.
class InstallWindows {
 public:
  virtual ~InstallWindows() = default;
  // Caption of the progress window's overall-progress label.
  virtual void SetStatusText(const std::string& text) { statusText = text; }
  // The destination window's "add icon to desktop" check box is visible and ticked.
  virtual bool DesktopIconWanted() const { return desktopBoxVisible && desktopBoxTicked; }
  // The uninstall list of the installation in progress, nullptr when none is open.
  virtual std::vector<std::string>* UninstallList() {
    return uninstallList ? &*uninstallList : nullptr;
  }

  std::string statusText;
  bool desktopBoxVisible = false;
  bool desktopBoxTicked = false;
  std::optional<std::vector<std::string>> uninstallList;
};

// Install options read from a program's script before it is installed, and the texts scripts
// leave for the completion message. Process-wide: one installation at a time.
struct ScriptState {
  bool SkipDefaultAction = false;
  bool NoProgressWindow = false;
  bool NoFinishMessage = false;
  bool FullUninstall = false;
  int DesktopShortcutCount = 0;
  std::string FinishText;
  std::string ShortcutMessage;

  // Clears the install options (not the texts) before a pre-scan.
  void ResetOptions() {
    SkipDefaultAction = NoProgressWindow = NoFinishMessage = FullUninstall = false;
    DesktopShortcutCount = 0;
  }
};

struct ScriptContext {
  const catalogue::Catalogue& catalogue;
  const session::Session& session;
  const SelectionSource& selection;
  platform::Services os;
  ScriptState& state;
  InstallWindows& windows;
};

}  // namespace qm::script
