#include "catalogue/screenshots.h"

#include "base/text.h"

namespace qm::catalogue {

namespace {

std::string UpperExtension(const std::string& name) {
  size_t dot = name.find_last_of('.');
  size_t slash = name.find_last_of("\\/");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return AsciiUpper(name.substr(dot));
}

const std::vector<std::string>* ScreenshotList(const Catalogue& cat, int selected) {
  const MenuDataRec* e = cat.Entry(selected);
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

void ShowPic(const Catalogue& cat, int selected, int n, ScreenshotState& state,
             ScreenshotHost& host) {
  state.CurrentScreenshotName.clear();
  if (selected < 0 || !cat.Entry(selected)) return;
  const CatalogueSettings& s = cat.settings;

  std::string name;
  if (const auto* list = ScreenshotList(cat, selected);
      list && n >= 0 && static_cast<size_t>(n) < list->size()) {
    name = (*list)[static_cast<size_t>(n)];
    if (list->size() > 1) host.SetCounter(ScreenshotCounter(cat.LanguageTexts, n, list->size()));
  }

  const std::string trimmed = TrimControl(name);
  if (!s.ResourceFile.empty() && !trimmed.empty() && trimmed != "-" && host.ZipAvailable() &&
      host.ArchiveIdle()) {
    // Taken up from the archive even when the member turns out to be missing: the area then
    // keeps what it showed.
    state.CurrentScreenshotName = name;
    state.CurrentScreenshotIndex = n;
    state.source = PictureSource::Archive;
    std::optional<std::string> data = host.ReadArchiveMember(s.MorePrefix + name);
    host.RevealPicture();
    if (data) {
      PictureKind kind = ArchivePictureKind(name);
      if (kind != PictureKind::None) {
        host.ShowPictureData(*data, kind);
        return;
      }
    }
  }

  if (name.size() <= 4) return;
  const std::string path = s.MorePrefix + name;
  PictureKind kind = FilePictureKind(name);
  if (kind == PictureKind::None || !host.FileExists(path)) return;
  state.CurrentScreenshotName = name;
  state.CurrentScreenshotIndex = n;
  state.source = PictureSource::File;
  host.RevealPicture();
  host.ShowPictureFile(path, kind, kind != PictureKind::Png);
  host.FocusTree();
}

void NextScreenshot(const Catalogue& cat, int selected, ScreenshotState& state,
                    ScreenshotHost& host) {
  const auto* list = ScreenshotList(cat, selected);
  if (list && static_cast<size_t>(state.CurrentScreenshotIndex + 1) < list->size())
    ShowPic(cat, selected, state.CurrentScreenshotIndex + 1, state, host);
}

void PreviousScreenshot(const Catalogue& cat, int selected, ScreenshotState& state,
                        ScreenshotHost& host) {
  if (state.CurrentScreenshotIndex > 0)
    ShowPic(cat, selected, state.CurrentScreenshotIndex - 1, state, host);
}

MoreLaunch PlanMoreLaunch(const std::string& base, const std::string& morePrefix,
                          const std::string& moreFile) {
  MoreLaunch m;
  m.path = base;
  if (!m.path.empty() && m.path.back() != '\\') m.path += '\\';
  m.path += morePrefix + moreFile;
  size_t slash = m.path.find_last_of('\\');
  m.directory = slash == std::string::npos ? std::string() : m.path.substr(0, slash + 1);
  m.fileName = slash == std::string::npos ? m.path : m.path.substr(slash + 1);
  m.notepad = UpperExtension(m.fileName) == ".NFO";
  return m;
}

}  // namespace qm::catalogue
