#include "catalogue/startup.h"

#include "base/codepage.h"
#include "base/file_io.h"
#include "base/text.h"
#include "catalogue/loader.h"

namespace qm::catalogue {

std::string FindCatalogueName(const std::vector<std::string>& args, CatalogueFolder& folder) {
  std::string name = "install.xml";
  for (const std::string& arg : args) {
    if (name == "install.xml") {
      name = arg;
    } else {
      name += " " + arg;
    }
  }
  auto firstNotUninstall = [&](const char* pattern) -> std::optional<std::string> {
    for (const std::string& match : folder.Find(pattern))
      if (!StartsWithUpper(match, "UNINS")) return match;
    return std::nullopt;
  };
  std::vector<std::string> hits = folder.Find(name);
  if (!hits.empty()) {
    name = hits.front();
  } else if (auto xml = firstNotUninstall("*.xml")) {
    name = *xml;
  }
  if (!folder.FileExists(name)) {
    if (auto dat = firstNotUninstall("*.dat")) name = *dat;
  }
  return name;
}

bool IsEncryptedCatalogueName(const std::string& name) {
  size_t dot = name.find_last_of('.');
  size_t sep = name.find_last_of("\\/");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return false;
  return AsciiUpper(name.substr(dot)) == ".DAT";
}

std::string OutcomeMessage(LoadOutcome outcome, const std::string& fileName) {
  switch (outcome) {
    case LoadOutcome::CannotOpen:
      return "Unable to open " + fileName + "!";
    case LoadOutcome::Empty:
      return "Input file empty!";
    case LoadOutcome::PasswordInvalid:
      return "Password not valid!";
    default:
      return {};
  }
}

LoadOutcome LoadCatalogueFile(const std::string& path, const std::string& name, Catalogue& cat,
                              const LoadHooks& hooks) {
  const bool encrypted = IsEncryptedCatalogueName(name);
  cat.settings.CatalogueEncrypted = encrypted;
  std::string data;
  if (!encrypted) {
    FileLineSource source;
    if (!source.Open(path)) return LoadOutcome::CannotOpen;
    CatalogueReader reader(source);
    LoadCatalogue(reader, cat, hooks.listener);
    return cat.tree.Count() > 0 ? LoadOutcome::Loaded : LoadOutcome::Empty;
  }
  std::string password = hooks.askPassword ? hooks.askPassword() : std::string();
  if (TrimControl(password).empty()) return LoadOutcome::NoPassword;
  if (hooks.decryptStarted) hooks.decryptStarted(name);
  // A file that cannot be read gives no usable text; the empty result is reported below.
  ReadWholeFile(path, data);
  DecryptingLineSource source(std::move(data), Utf8ToAnsi(password));
  CatalogueReader reader(source);
  if (hooks.decryptProgress) reader.onLine = [&] { hooks.decryptProgress(source.Progress()); };
  LoadCatalogue(reader, cat, hooks.listener);
  return cat.tree.Count() > 0 ? LoadOutcome::Loaded : LoadOutcome::PasswordInvalid;
}

std::string FinishedCaption(const Catalogue& cat) {
  if (TrimControl(cat.window.titleCaption).empty()) return cat.LanguageTexts.TITLE;
  return cat.LanguageTexts.TITLE + " - " + cat.window.titleCaption;
}

std::string MessagePanelText(const Catalogue& cat) {
  std::string text;
  for (int i = 0; i < 7; ++i) {
    if (i) text += "\r\n";
    text += cat.window.messages[i];
  }
  return text;
}

std::string QuickInfoCaptions(const Catalogue& cat) {
  const CatalogueSettings& s = cat.settings;
  const TLanguageQMBasic& t = cat.LanguageTexts;
  std::string text = t.SIZE;
  if (s.ShowDiscNo) text += "\r\n" + t.DISCNO;
  const bool flags[5] = {s.ShowCustom1, s.ShowCustom2, s.ShowCustom3, s.ShowCustom4, s.ShowCustom5};
  const std::string* captions[5] = {&t.CUSTOM1, &t.CUSTOM2, &t.CUSTOM3, &t.CUSTOM4, &t.CUSTOM5};
  for (int i = 0; i < 5; ++i)
    if (flags[i]) text += "\r\n" + *captions[i];
  return text;
}

std::string ApplicationTitle(const Catalogue& cat) {
  return cat.window.taskbarName ? *cat.window.taskbarName : kApplicationTitle;
}

std::string CompleteTempDir(const std::string& systemTemp) {
  if (systemTemp.empty()) return "c:\\temp\\";
  if (systemTemp.back() == '\\') return systemTemp;
  return systemTemp + "\\";
}

std::string ResourcePath(const std::string& resourceFile, const std::string& startDir) {
  if (resourceFile.empty()) return {};
  if (!startDir.empty() && startDir.back() == '\\') return startDir + resourceFile;
  return startDir + "\\" + resourceFile;
}

HandleLayout LayoutHandleLine(int windowWidth, int bevel1Left, int labelWidth, bool hasCaption,
                              const HandleLayout& designed) {
  HandleLayout l = designed;
  l.bevel1Left = bevel1Left;
  if (!hasCaption) {
    l.bevel1Width = windowWidth;
    return l;
  }
  l.bevel1Width = windowWidth / 2 - labelWidth / 2 - 20;
  l.labelLeft = l.bevel1Left + l.bevel1Width + 20;
  l.bevel2Width = l.bevel1Width;
  l.bevel2Left = l.bevel1Left + l.bevel1Width + labelWidth + 40;
  return l;
}

}  // namespace qm::catalogue
