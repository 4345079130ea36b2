// What the main window shows for the selected entry: the quick-info values, the size text,
// the action button and the More button. Computed here so the window only applies it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/model.h"

namespace qm::catalogue {

// The user's number separators (UTF-8).
struct NumberFormat {
  std::string thousands = ",";
  std::string decimal = ".";
};

// A count of kilobytes as text: "0 KB", up to 1,023 KB, then whole MB below 1,024,000 KB, then
// GB to a tenth.
std::string FormatSizeText(int64_t kilobytes, const TLanguageQMBasic& texts,
                           const NumberFormat& format);

struct EntryDetails {
  bool quickInfoVisible = false;  // programs show the quick-info panel over the messages
  bool moreVisible = false;       // also enabled exactly when visible
  std::string moreHint;
  // The action button: a new caption, or none to keep the one it has.
  std::optional<std::string> actionCaption;
  bool actionEnabled = false;
  std::optional<std::string> actionHint;  // none: no tool tip
  // One value for each line of the captions column, in the same order.
  std::vector<std::string> quickInfoValues;
  std::string description;
  std::string note;
  // Screenshot browsing: a list with more than one name shows the buttons and "1 of N".
  bool hasScreenshotList = false;
  bool screenshotButtonsVisible = false;
  std::string screenshotCounter;
};

// The details of entry `index` (which must exist). `installedIn` is the folder the program is
// installed in on this computer: the note then begins with "Installed in FOLDER".
EntryDetails DescribeEntry(const Catalogue& cat, int index, const NumberFormat& format,
                           const std::optional<std::string>& installedIn = std::nullopt);

inline constexpr char kEllipsis[] = "...";

// `text` on one line (line breaks and tabs become blanks) as it fits `width`: whole when it
// fits, else its longest start that fits with "..." after it (blanks before the dots dropped,
// never a character cut in half; only the dots when nothing more fits). `measure` gives the
// width of a text.
std::string FitWithEllipsis(std::string_view text, int width,
                            const std::function<int(std::string_view)>& measure);

}  // namespace qm::catalogue
