// Screenshot browsing for the selected entry: which picture to take up, from the resource
// archive or from the More folder, the "n of N" counter and the stepping buttons. The window
// supplies a host that reads the archive and the files and shows the decoded picture.
#pragma once

#include <optional>
#include <string>

#include "catalogue/model.h"

namespace qm::catalogue {

enum class PictureKind { None, Jpeg, Gif, Png, Bmp };

// Picture kind by extension, without regard to case. Archive members know ".JPG", ".GIF",
// ".PNG" and ".BMP"; files also ".JPEG".
PictureKind ArchivePictureKind(const std::string& name);
PictureKind FilePictureKind(const std::string& name);

class ScreenshotHost {
 public:
  virtual ~ScreenshotHost() = default;
  // The ZIP engine passed its start-up probe.
  virtual bool ZipAvailable() = 0;
  // The ZIP engine is not busy with another operation.
  virtual bool ArchiveIdle() = 0;
  // The member's bytes, or nothing when it is missing or unreadable.
  virtual std::optional<std::string> ReadArchiveMember(const std::string& member) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  virtual void SetCounter(const std::string& text) = 0;
  // Makes the picture control visible over the "no screenshot" caption.
  virtual void RevealPicture() = 0;
  // Decodes and shows a picture; false when it cannot be decoded (the old one stays).
  virtual bool ShowPictureData(const std::string& data, PictureKind kind) = 0;
  // `transparent`: the picture's own transparent parts let the panel show through.
  virtual bool ShowPictureFile(const std::string& path, PictureKind kind, bool transparent) = 0;
  virtual void FocusTree() = 0;
};

// Where the shown picture came from, for opening it in a viewer.
enum class PictureSource { None, Archive, File };

struct ScreenshotState {
  std::string CurrentScreenshotName;  // empty when nothing is shown
  int CurrentScreenshotIndex = -1;    // list index of the picture last taken up
  PictureSource source = PictureSource::None;
  // The list index the counter stands at (-1: no list); stepping starts from here, so the
  // counter and the picture shown always agree.
  int counterIndex = -1;
};

// Shows screenshot `n` of entry `selected` (-1: no selection) and puts the counter on it. True
// when the picture is shown; when it is missing or cannot be decoded, CurrentScreenshotName is
// empty and the window shows what it showed before.
bool ShowPic(const Catalogue& cat, int selected, int n, ScreenshotState& state,
             ScreenshotHost& host);
// The ">>" and "<<" buttons: the next (previous) picture that can be shown, passing over those
// that are missing or cannot be decoded. They never wrap around.
void NextScreenshot(const Catalogue& cat, int selected, ScreenshotState& state,
                    ScreenshotHost& host);
void PreviousScreenshot(const Catalogue& cat, int selected, ScreenshotState& state,
                        ScreenshotHost& host);

// The counter text for picture n of a list of `count`: "2 of 5" with the default texts.
std::string ScreenshotCounter(const TLanguageQMBasic& texts, int n, size_t count);

// The More button's launch: the file's folder and name, and how to start it.
struct MoreLaunch {
  std::string path;       // full path of the file
  std::string directory;  // up to and including the last backslash
  std::string fileName;
  bool notepad = false;  // ".nfo" files open in Notepad with the name as parameter
};

// `base` is the folder that holds the More folder: the program folder, or the temporary
// folder when the file comes out of the resource archive.
MoreLaunch PlanMoreLaunch(const std::string& base, const std::string& morePrefix,
                          const std::string& moreFile);

}  // namespace qm::catalogue
