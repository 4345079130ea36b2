// The screenshot area of the main window: the picture panel with its "no screenshot" caption,
// the "<<" and ">>" buttons and the counter. It shows the selected entry's pictures from the
// resource archive or the More folder and opens the shown picture in the system's viewer when
// it is clicked.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "catalogue/details.h"
#include "catalogue/model.h"
#include "catalogue/screenshots.h"
#include "session/resources.h"
#include "session/session.h"

namespace qm::win32 {

class ScreenshotPanel {
 public:
  // `focusTree` gives the keyboard focus back to the catalogue tree.
  ScreenshotPanel(const catalogue::Catalogue& cat, session::Session& session,
                  session::Resources& resources, std::function<void()> focusTree)
      : cat_(cat), session_(session), resources_(resources), focusTree_(std::move(focusTree)) {}

  // Creates the panel, the picture inside it, the buttons and the counter on `parent`.
  void Create(HWND parent, HFONT font, HFONT captionFont);
  // The selection changed to entry `index` (which exists) with these details.
  void ShowEntry(int index, const catalogue::EntryDetails& details);
  // The owner forwards clicks of the panel's controls; true when the id was one of them.
  bool HandleClick(int id, int selected);

 private:
  HWND Ctl(int id) const;
  void PictureClick(int selected);

  // What the viewer needs from the window.
  class Host : public catalogue::ScreenshotHost {
   public:
    explicit Host(ScreenshotPanel& p) : p_(p) {}
    bool ZipAvailable() override;
    bool ArchiveIdle() override;
    std::optional<std::string> ReadArchiveMember(const std::string& member) override;
    bool FileExists(const std::string& path) override;
    void SetCounter(const std::string& text) override;
    void RevealPicture() override;
    bool ShowPictureData(const std::string& data, catalogue::PictureKind kind) override;
    bool ShowPictureFile(const std::string& path, catalogue::PictureKind kind,
                         bool transparent) override;
    void FocusTree() override;

   private:
    bool Show(const std::string& data, bool transparent);
    ScreenshotPanel& p_;
  };

  const catalogue::Catalogue& cat_;
  session::Session& session_;
  session::Resources& resources_;
  std::function<void()> focusTree_;
  HWND parent_ = nullptr;
  Host host_{*this};
  catalogue::ScreenshotState shots_;
};

}  // namespace qm::win32
