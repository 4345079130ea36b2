#include "catalogue/details.h"

#include <cmath>
#include <vector>

#include "base/text.h"

namespace qm::catalogue {

namespace {

// Digits of a non-negative number with the thousands separator every three digits.
std::string Grouped(uint64_t value, const std::string& sep) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

std::string Signed(int64_t value, const std::string& sep) {
  if (value < 0) return "-" + Grouped(static_cast<uint64_t>(-(value + 1)) + 1, sep);
  return Grouped(static_cast<uint64_t>(value), sep);
}

}  // namespace

std::string FormatSizeText(int64_t kb, const TLanguageQMBasic& t, const NumberFormat& f) {
  if (kb == 0) return "0 " + t.KB;
  if (kb < 1024) return Signed(kb, f.thousands) + " " + t.KB;
  if (kb < 1024000) return Signed(kb / 1024, f.thousands) + " " + t.MB;
  // Tenths of a gigabyte, rounded half away from zero.
  double gb = static_cast<double>(kb / 1024) / 1024.0;
  auto tenths = static_cast<int64_t>(std::llround(gb * 10.0));
  return Signed(tenths / 10, f.thousands) + f.decimal + std::to_string(tenths % 10) + " " + t.GB;
}

EntryDetails DescribeEntry(const Catalogue& cat, int index, const NumberFormat& format,
                           const std::optional<std::string>& installedIn) {
  const MenuDataRec& e = *cat.Entry(index);
  const CatalogueSettings& s = cat.settings;
  const TLanguageQMBasic& t = cat.LanguageTexts;
  EntryDetails d;
  d.quickInfoVisible = !e.IsCategory;
  d.moreVisible = !e.MoreFile.empty() && e.MoreFile != "-";
  if (d.moreVisible) d.moreHint = e.MoreFile;

  if (e.Screenshots) {
    d.hasScreenshotList = true;
    d.screenshotButtonsVisible = e.Screenshots->size() > 1;
    d.screenshotCounter = "1 " + t.XOFY + " " + std::to_string(e.Screenshots->size());
  }

  if (!e.ProgramFile.empty() && e.ProgramFile != "-") {
    const Text& a = e.ActionCaption;
    if (a.empty() || a == "Install") {
      d.actionCaption = t.INSTALL;
    } else if (a == "Play") {
      d.actionCaption = t.PLAY;
    } else if (a == "Run") {
      d.actionCaption = t.RUN;
    } else if (a == "View") {
      d.actionCaption = t.VIEW;
    }
    d.actionEnabled = true;
    if (!s.CatalogueEncrypted) d.actionHint = e.ProgramFile;
  } else {
    d.actionCaption = t.INSTALL;
  }

  auto size = ParseInt32(e.Size);
  d.quickInfoValues.push_back(size ? FormatSizeText(*size, t, format) : t.UNKNOWNSIZE);
  if (s.ShowDiscNo) d.quickInfoValues.push_back(e.DiscNo);
  const bool flags[5] = {s.ShowCustom1, s.ShowCustom2, s.ShowCustom3, s.ShowCustom4, s.ShowCustom5};
  const Text* values[5] = {&e.Custom1, &e.Custom2, &e.Custom3, &e.Custom4, &e.Custom5};
  for (int i = 0; i < 5; ++i)
    if (flags[i]) d.quickInfoValues.push_back(*values[i]);
  d.description = e.Description;
  d.note = e.Note;
  if (installedIn && !e.IsCategory) {
    const std::string line = "Installed in " + *installedIn;
    d.note = d.note.empty() ? line : line + "\r\n\r\n" + d.note;
  }
  return d;
}

std::string FitWithEllipsis(std::string_view text, int width,
                            const std::function<int(std::string_view)>& measure) {
  // One line: breaks and tabs become blanks.
  std::string line(text);
  for (char& c : line)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  if (measure(line) <= width) return line;
  // Character starts (UTF-8 lead bytes) are the places the text may be cut.
  std::vector<size_t> cuts;
  for (size_t i = 0; i < line.size(); ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) cuts.push_back(i);
  auto shortened = [&](size_t keep) {
    return TrimRightControl(std::string_view(line).substr(0, keep)) + kEllipsis;
  };
  // The longest start that fits with the ellipsis after it.
  size_t lo = 0, hi = cuts.size();
  while (lo + 1 < hi) {
    size_t mid = (lo + hi) / 2;
    if (measure(shortened(cuts[mid])) <= width) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return shortened(cuts.empty() ? 0 : cuts[lo]);
}

}  // namespace qm::catalogue
