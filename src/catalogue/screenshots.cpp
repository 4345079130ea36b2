/*
 * Decides which screenshot of the selected entry to show and where to read it from, leaving
 * reading, decoding and display to a ScreenshotHost. ShowPic and the two stepping buttons go
 * through TakeUp, which tries the resource archive first and then the More folder, and only on
 * success records the picture in ScreenshotState. Step starts from state.counterIndex, which
 * ShowPic sets, so stepping follows the counter. PlanMoreLaunch separately builds the path and
 * launch mode for the More button.
 */
#include "catalogue/screenshots.h"

#include "base/text.h"

namespace qm::catalogue {

namespace {

std::string UpperExtension(const std::string& name) {
  // The extension runs from the last dot, upper-cased with its dot; a dot before the last slash
  // belongs to a folder, so pics.v2\shot has none, while a.jpg gives .JPG.
  size_t dot = name.find_last_of('.');
  size_t slash = name.find_last_of("\\/");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return AsciiUpper(name.substr(dot));
}

const TextList* ScreenshotList(const Catalogue& cat, int selected) {
  const MenuDataRec* e = cat.Entry(selected);
  // Both a node with no entry and an entry with no list give nullptr.
  return e && e->Screenshots ? &*e->Screenshots : nullptr;
}

}  // namespace

PictureKind ArchivePictureKind(const std::string& name) {
  std::string ext = UpperExtension(name);
  if (ext == ".JPG") return PictureKind::Jpeg;
  if (ext == ".GIF") return PictureKind::Gif;
  if (ext == ".PNG") return PictureKind::Png;
  if (ext == ".BMP") return PictureKind::Bmp;
  return PictureKind::None;
}

PictureKind FilePictureKind(const std::string& name) {
  if (UpperExtension(name) == ".JPEG") return PictureKind::Jpeg;
  return ArchivePictureKind(name);
}

std::string ScreenshotCounter(const TLanguageQMBasic& texts, int n, size_t count) {
  return std::to_string(n + 1) + " " + texts.XOFY + " " + std::to_string(count);
}

namespace {

// Takes up picture `n` (named `name`) of the selected entry: from the resource archive when
// there is one, else from the More folder. True when a picture was decoded and is now shown;
// when none could be, the window and `state` are left as they were.
bool TakeUp(const Catalogue& cat, const std::string& name, int n, ScreenshotState& state,
            ScreenshotHost& host) {
  const CatalogueSettings& s = cat.settings;
  const std::string trimmed = TrimControl(name);
  // The archive is tried only with a resource file, a name not blank or - after trimming, and an
  // available, idle ZIP engine; a failed read, unknown kind or failed decode falls through to the
  // More folder.
  if (!s.ResourceFile.empty() && !trimmed.empty() && trimmed != "-" && host.ZipAvailable() &&
      host.ArchiveIdle()) {
    // The member here and the file below are named with the name as given, not the trimmed one.
    std::optional<std::string> data = host.ReadArchiveMember(s.MorePrefix + name);
    const PictureKind kind = ArchivePictureKind(name);
    if (data && kind != PictureKind::None && host.ShowPictureData(*data, kind)) {
      state.CurrentScreenshotName = name;
      state.CurrentScreenshotIndex = n;
      state.source = PictureSource::Archive;
      host.RevealPicture();
      return true;
    }
  }

  // A name of four characters or fewer, such as an empty one or .jpg alone, is not looked up in
  // the folder.
  if (name.size() <= 4) return false;
  const std::string path = s.MorePrefix + name;
  const PictureKind kind = FilePictureKind(name);
  if (kind == PictureKind::None || !host.FileExists(path)) return false;
  // Every kind but PNG is shown with transparency.
  if (!host.ShowPictureFile(path, kind, kind != PictureKind::Png)) return false;
  state.CurrentScreenshotName = name;
  state.CurrentScreenshotIndex = n;
  state.source = PictureSource::File;
  host.RevealPicture();
  // Only the folder path hands the focus back to the tree.
  host.FocusTree();
  return true;
}

// Steps from the picture the counter shows by `direction` (1 or -1) to the nearest one that
// can be shown; pictures that are missing or cannot be decoded are passed over. Nothing
// changes when there is none.
void Step(const Catalogue& cat, int selected, int direction, ScreenshotState& state,
          ScreenshotHost& host) {
  const auto* list = ScreenshotList(cat, selected);
  if (!list) return;
  const int count = static_cast<int>(list->size());
  // Example: counter at index 1 of four pictures, stepping forward: index 2 is passed over when it
  // cannot be taken up, and index 3 is shown as 4 of 4. From -1 a forward step starts at 0 and a
  // backward step does nothing.
  for (int k = state.counterIndex + direction; k >= 0 && k < count; k += direction) {
    if (!TakeUp(cat, (*list)[static_cast<size_t>(k)], k, state, host)) continue;
    state.counterIndex = k;
    // The counter is written only for lists of more than one picture.
    if (count > 1) host.SetCounter(ScreenshotCounter(cat.LanguageTexts, k, list->size()));
    return;
  }
}

}  // namespace

bool ShowPic(const Catalogue& cat, int selected, int n, ScreenshotState& state,
             ScreenshotHost& host) {
  // Cleared first, so a failed attempt leaves it empty although the picture shown stays.
  state.CurrentScreenshotName.clear();
  if (selected < 0 || !cat.Entry(selected)) return false;

  std::string name;
  if (const auto* list = ScreenshotList(cat, selected);
      list && n >= 0 && static_cast<size_t>(n) < list->size()) {
    name = (*list)[static_cast<size_t>(n)];
    state.counterIndex = n;
    // The counter moves to n before the picture is tried, so it stands on n even when TakeUp
    // fails.
    if (list->size() > 1) host.SetCounter(ScreenshotCounter(cat.LanguageTexts, n, list->size()));
  } else {
    // With n outside the list the name stays empty, so TakeUp skips the archive, rejects the short
    // name and returns false without calling the host.
    state.counterIndex = -1;
  }
  return TakeUp(cat, name, n, state, host);
}

void NextScreenshot(const Catalogue& cat, int selected, ScreenshotState& state,
                    ScreenshotHost& host) {
  Step(cat, selected, 1, state, host);
}

void PreviousScreenshot(const Catalogue& cat, int selected, ScreenshotState& state,
                        ScreenshotHost& host) {
  Step(cat, selected, -1, state, host);
}

MoreLaunch PlanMoreLaunch(const std::string& base, const std::string& morePrefix,
                          const std::string& moreFile) {
  MoreLaunch m;
  m.path = base;
  if (!m.path.empty() && m.path.back() != '\\') m.path += '\\';
  m.path += morePrefix + moreFile;
  size_t slash = m.path.find_last_of('\\');
  // Only backslashes split the path; with none the directory is empty and the whole path is the
  // file name.
  m.directory = slash == std::string::npos ? std::string() : m.path.substr(0, slash + 1);
  m.fileName = slash == std::string::npos ? m.path : m.path.substr(slash + 1);
  m.notepad = UpperExtension(m.fileName) == ".NFO";
  return m;
}

}  // namespace qm::catalogue
