/*
 * Refuses a folder as an install target when it is a drive's root, a network share's root, or the
 * Windows or system folder or anything under them, and returns the reason as text. The folder is
 * compared after its control characters are trimmed, "/" becomes "\" and trailing separators are
 * dropped.
 */
#include "install/folder_check.h"

#include "base/text.h"

namespace qm::install {

namespace {

std::string WithoutTrailingBackslashes(std::string path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

bool SameOrInside(const std::string& path, const std::string& dir) {
  if (dir.empty() || path.size() < dir.size()) return false;
  if (!EqualsNoCase(std::string_view(path).substr(0, dir.size()), dir)) return false;
  // The next character must be a backslash, so "C:\Windows2" does not count as inside
  // "C:\Windows".
  return path.size() == dir.size() || path[dir.size()] == '\\';
}

}  // namespace

std::optional<std::string> UnusableFolder(const std::string& folder, platform::SystemInfo& system) {
  const std::string path = WithoutTrailingBackslashes(ReplaceAll(TrimControl(folder), "/", "\\"));
  if (path.size() <= 2 && (path.empty() || path.back() == ':')) return "it is the root of a drive";
  if (StartsWith(path, "\\\\")) {
    // "\\server\share" is the root of a network drive.
    size_t parts = 0;
    // Counts the parts that begin after a backslash: "\\srv\share" has 2 and is refused, while
    // "\\srv\share\app" has 3 and passes.
    for (size_t i = 2; i < path.size(); ++i)
      if (path[i] != '\\' && path[i - 1] == '\\') ++parts;
    if (parts <= 2) return "it is the root of a network share";
  }
  for (const std::string& dir : {system.WindowsDirectory(), system.SystemDirectory()}) {
    if (SameOrInside(path, WithoutTrailingBackslashes(dir)))
      return "it is a folder of Windows itself";
  }
  return std::nullopt;
}

}  // namespace qm::install
