/*
 * Writes and reads the uninstall manifest, a line-per-element text with NAME, LANGUAGE texts,
 * SCPATH and FILES with COUNT and FILE lines. A single table of text keys drives both the writer
 * and the parser, so both handle the same keys. ReadManifest reads the bytes and hands them to
 * ParseManifest, which walks the sections as a small state machine. It reports problems as Damaged
 * with a short phrase that completes a sentence.
 */
#include "uninstall/manifest.h"

#include <optional>

#include "base/codepage.h"
#include "base/text.h"
#include "catalogue/line_reader.h"
#include "catalogue/markup.h"

namespace qm::uninstall {

namespace {

using catalogue::TLanguageQMBasic;

struct TextKey {
  const char* key;
  // A pointer to a member lets one table both read a field for writing and assign it while
  // parsing.
  std::string TLanguageQMBasic::*field;
};

// The LANGUAGE element's lines, in the order they are written.
const TextKey kTextKeys[] = {
    {"UNINSTALLTITLE", &TLanguageQMBasic::UNINSTALLTITLE},
    {"UNINSTALLSUBTITLE", &TLanguageQMBasic::UNINSTALLSUBTITLE},
    {"UNINSTALLINFO1", &TLanguageQMBasic::UNINSTALLINFO1},
    {"UNINSTALLINFO2", &TLanguageQMBasic::UNINSTALLINFO2},
    {"UNINSTALLREMOVE", &TLanguageQMBasic::UNINSTALLREMOVE},
    {"UNINSTALLCANCEL", &TLanguageQMBasic::CANCEL},
    {"UNINSTALLREMOVEDMSG1", &TLanguageQMBasic::UNINSTALLREMOVEDMSG1},
    {"UNINSTALLREMOVEDMSG2", &TLanguageQMBasic::UNINSTALLREMOVEDMSG2},
    {"UNINSTALLPROGRESS", &TLanguageQMBasic::UNINSTALLPROGRESS},
    {"UNINSTALLFILES", &TLanguageQMBasic::UNINSTALLFILES},
    {"UNINSTALLSHORTCUTS", &TLanguageQMBasic::UNINSTALLSHORTCUTS},
};

// The whole line must equal the tag, ignoring case, so a tag sharing its line with other text is
// not recognised.
bool IsTag(const std::string& line, const char* upperTag) {
  return EqualsNoCase(line, upperTag);
}

std::string Element(const std::string& key, const std::string& value) {
  // Example: Element("COUNT", "3") gives "<COUNT>3</COUNT>" followed by CRLF.
  return "<" + key + ">" + value + "</" + key + ">\r\n";
}

// True when every character of the UTF-8 text has its own byte in the ANSI code page (none
// becomes "?" nor a look-alike).
bool FitsAnsi(const std::string& utf8) {
  // A round trip that changes the text shows that some character has no exact ANSI byte.
  return AnsiToUtf8(Utf8ToAnsi(utf8)) == utf8;
}

ManifestRead Damaged(std::string problem) {
  ManifestRead read;
  read.status = ManifestRead::Damaged;
  read.problem = std::move(problem);
  return read;
}

}  // namespace

std::string ManifestText(const std::string& title, const catalogue::TLanguageQMBasic& texts,
                         const std::vector<std::string>& items) {
  std::string xml = "<?xml version=\"1.0\"?>\r\n\r\n<UNINSTALL>\r\n";
  xml += Element("NAME", title);
  xml += "<LANGUAGE>\r\n";
  for (const TextKey& k : kTextKeys) xml += Element(k.key, texts.*k.field);
  xml += "</LANGUAGE>\r\n";
  xml += "<SCPATH></SCPATH>\r\n";
  // With no items, the FILES section is left out entirely; the parser accepts that because COUNT
  // is then absent and no FILE lines appear.
  if (!items.empty()) {
    xml += "<FILES>\r\n";
    xml += Element("COUNT", std::to_string(items.size()));
    // Items are written in reverse order, so the last item installed is listed first.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      xml += Element("FILE", TrimControl(*it));
    xml += "</FILES>\r\n";
  }
  xml += "</UNINSTALL>\r\n";
  // Text that fits is stored in the ANSI code page; anything else stays UTF-8 behind a three-byte
  // prefix.
  if (FitsAnsi(xml)) return Utf8ToAnsi(xml);
  return "\xEF\xBB\xBF" + xml;
}

std::string ManifestNameFor(const std::string& uninstallerName) {
  const std::string lower = AsciiLower(uninstallerName);
  // Example: "Uninst2.exe" lowers to "uninst2.exe"; its 11 characters pass the length test, and
  // substr(6, 1) gives "2", so the result is "uninst2.xml". "Uninst.exe" (10 characters) and
  // "UninstAB.exe" both fall back to kManifestName.
  if (lower.size() > 10 && StartsWith(lower, "uninst") && EndsWith(lower, ".exe")) {
    const std::string digits = lower.substr(6, lower.size() - 10);
    if (digits.find_first_not_of("0123456789") == std::string::npos)
      return "uninst" + digits + ".xml";
  }
  return kManifestName;
}

ManifestRead ParseManifest(std::string bytes) {
  catalogue::PlainLineSource source(std::move(bytes));
  catalogue::CatalogueReader reader(source);
  ManifestRead read;
  Manifest& m = read.manifest;
  // Defaults are set first, so any text the LANGUAGE section lacks keeps its default.
  catalogue::SetDefaultTexts(m.texts);

  enum Section { Before, Body, Language, Files, Closed } section = Before;
  bool haveName = false;
  std::optional<int32_t> count;
  int32_t fileLines = 0;
  // Empty input never enters the loop and is reported as holding no uninstall information.
  bool eof = reader.AtEnd();
  // Reading stops at </UNINSTALL>, so anything after it is ignored.
  while (!eof && section != Closed) {
    const std::string line = reader.ReadQMLine(eof);
    switch (section) {
      case Before:
        if (IsTag(line, "<UNINSTALL>")) section = Body;
        break;
      case Body:
        if (IsTag(line, "</UNINSTALL>")) {
          section = Closed;
        } else if (IsTag(line, "<LANGUAGE>")) {
          section = Language;
        } else if (IsTag(line, "<FILES>")) {
          section = Files;
        } else if (auto name = catalogue::GetTagValue(line, "NAME")) {
          m.name = *name;
          haveName = true;
        }
        break;
      case Language:
        if (IsTag(line, "</LANGUAGE>")) {
          section = Body;
          break;
        }
        for (const TextKey& k : kTextKeys)
          if (auto value = catalogue::GetTagValue(line, k.key)) m.texts.*k.field = *value;
        break;
      case Files:
        if (IsTag(line, "</FILES>")) {
          section = Body;
        } else if (auto n = catalogue::GetTagValue(line, "COUNT")) {
          count = ParseInt32(*n);
          // A COUNT that is not a number stops parsing at once.
          if (!count) return Damaged("its file count is not a number");
        } else if (auto file = catalogue::GetTagValue(line, "FILE")) {
          // An item of blanks only was written empty; it counts but names nothing.
          ++fileLines;
          if (!file->empty()) m.files.push_back(*file);
        }
        break;
      case Closed:
        break;
    }
  }
  if (section == Before) return Damaged("it holds no uninstall information");
  if (section != Closed) return Damaged("it ends early");
  if (!haveName) return Damaged("it does not name the program");
  // Example: COUNT 3 with two FILE lines is damaged; FILE lines without any COUNT are damaged,
  // because an empty optional never equals a number; COUNT 0 with no files is fine.
  if ((count || fileLines > 0) && count != fileLines)
    return Damaged("its file count does not match the files it lists");
  read.status = ManifestRead::Ok;
  return read;
}

ManifestRead ReadManifest(platform::FileSystem& files, const std::string& path) {
  std::string bytes;
  // A file that is missing and one that cannot be read are both reported as Missing.
  if (!files.FileExists(path) || !files.ReadFile(path, bytes)) {
    ManifestRead read;
    read.status = ManifestRead::Missing;
    read.problem = "it cannot be found or read";
    return read;
  }
  return ParseManifest(std::move(bytes));
}

}  // namespace qm::uninstall
