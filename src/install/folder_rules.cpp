/*
 * Checks and shapes the folder an installation goes into. FolderRefusal applies its rules in
 * order: not blank, a length in UTF-16 units within kMaxFolderCharacters, a drive or
 * "\\server\share" root found by VolumeRoot, and each part below it free of forbidden characters
 * and device names. The folder must also lie below that root on a drive or share that can be
 * reached, and the first broken rule comes back as text. FolderNameFromCaption makes a usable
 * folder name from a caption, and WithProgramFolder appends it to a picked folder unless the
 * folder already ends with it. MakeFolder creates the folder, one part at a time on a network
 * share.
 */
#include "install/folder_rules.h"

#include <vector>

#include "base/text.h"
#include "script/interpreter.h"

namespace qm::install {

namespace {

// FolderNameFromCaption counts this limit in UTF-8 characters, not bytes.
constexpr size_t kMaxFolderNameCharacters = 64;
constexpr std::string_view kForbidden = "<>:\"/|?*";

// Bytes of 0x80 and above, which make up non-ASCII characters, pass.
bool IsForbidden(unsigned char c) {
  return c < 0x20 || kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Characters of UTF-8 text as the wide-character API counts them.
size_t Utf16Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if (!IsContinuation(c)) ++n;
    // A four-byte lead counts twice: "aé😀" is 1 + 1 + 2 = 4.
    if (c >= 0xF0) ++n;  // a surrogate pair
  }
  return n;
}

// The device part of a name: what comes before its first dot, without blanks and dots at its
// end ("CON" of "con .txt").
std::string_view DevicePart(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
  return base;
}

bool IsReservedDeviceName(std::string_view name) {
  const std::string up = AsciiUpper(DevicePart(name));
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (up == device) return true;
  // "COM1" to "COM9" and "LPT1" to "LPT9" are reserved; "COM0" and "COM10" pass.
  return up.size() == 4 && (StartsWith(up, "COM") || StartsWith(up, "LPT")) && up[3] >= '1' &&
         up[3] <= '9';
}

// What follows a volume's top folder in a path ("" for the top folder itself).
std::string_view Below(std::string_view path, const std::string& root) {
  // The root ends with "\", so "C:\Games" gives "Games", and "C:\" gives "".
  return root.size() < path.size() ? path.substr(root.size()) : std::string_view();
}

// The parts of a path between its separators (the system takes "/" as "\\"), empty ones left
// out.
std::vector<std::string> Parts(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // "<=" reads the part after the last separator. Empty parts from doubled or trailing separators
  // are skipped: "a\\b\" gives {"a", "b"}.
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Why one part of a path cannot be a folder's name: forbidden characters, or a device's name.
std::optional<std::string> PartRefusal(const std::string& part) {
  // `shown` turns control characters into blanks so the message can be printed. `found` holds each
  // forbidden printable character once, in order of first appearance.
  std::string found, shown;
  bool control = false;
  for (unsigned char c : part) {
    shown += c < 0x20 ? ' ' : static_cast<char>(c);
    if (!IsForbidden(c)) continue;
    if (c < 0x20) {
      control = true;
    } else if (found.find(static_cast<char>(c)) == std::string::npos) {
      found += static_cast<char>(c);
    }
  }
  if (!found.empty() || control) {
    std::string list;
    // For "a<b>?<", found is "<>?" and the list reads "< > ?".
    for (char c : found) list += (list.empty() ? "" : " ") + std::string(1, c);
    std::string text = "The name \"" + shown + "\" contains ";
    if (!found.empty()) {
      text += "characters that Windows does not allow in folder names: " + list;
      if (control) text += ", and control characters";
    } else {
      text += "control characters, which Windows does not allow in folder names";
    }
    return text;
  }
  if (IsReservedDeviceName(part))
    return "\"" + part + "\" is a name Windows reserves for a device; it cannot be a folder name.";
  return std::nullopt;
}

}  // namespace

// Each run of forbidden characters and blanks becomes a single blank, and leading ones are
// dropped: "My: Game" gives "My Game".
std::string FolderNameFromCaption(const std::string& caption) {
  std::string name;
  for (unsigned char c : caption) {
    if (IsForbidden(c) || c == ' ') {
      if (!name.empty() && name.back() != ' ') name += ' ';
    } else {
      name += static_cast<char>(c);
    }
  }
  // At most so many characters, cut between characters.
  size_t characters = 0, end = 0;
  // Stops on the first lead byte after the limit, so a multi-byte character is never cut in half.
  for (; end < name.size(); ++end) {
    if (IsContinuation(static_cast<unsigned char>(name[end]))) continue;
    if (characters == kMaxFolderNameCharacters) break;
    ++characters;
  }
  name.resize(end);
  // Windows drops blanks and dots at the end of a name, so the folder would not be what it says.
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  // Reached when nothing is left, for example for a caption of only "?" or dots.
  if (name.empty()) return "Program";
  // "_" goes right after the device part: "CON" gives "CON_", and "nul.x" gives "nul_.x".
  if (IsReservedDeviceName(name)) name.insert(DevicePart(name).size(), "_");
  return name;
}

// Gives "X:\" with an upper-case letter for "x:\..." or "x:/...", and "\\server\share\" for a
// network path. Anything else gives "", including "C:" with no separator and "\\server" with no
// share.
std::string VolumeRoot(const std::string& path) {
#ifndef _WIN32
  // Built for another system (the portable tests), that system's own full paths count too.
  if (StartsWith(path, "/")) return "/";
#endif
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
    const std::string letter = AsciiUpper(path.substr(0, 1));
    if (letter[0] >= 'A' && letter[0] <= 'Z') return letter + ":\\";
    return {};
  }
  if (!StartsWith(path, "\\\\")) return {};
  const size_t server = path.find('\\', 2);
  // An empty server name, as in "\\\share", has no root.
  if (server == std::string::npos || server == 2) return {};
  size_t share = path.find('\\', server + 1);
  if (share == std::string::npos) share = path.size();
  // An empty share name, as in "\\srv\\", has no root.
  if (share == server + 1) return {};
  return path.substr(0, share) + "\\";
}

std::string LastFolderName(const std::string& folder) {
  // The added "\" lets a bare "C:" still find its root. Everything but the root's last backslash
  // is removed: "C:\Games\Foo" leaves "\Games\Foo" and gives "Foo", while "C:\" gives "".
  const std::string root = VolumeRoot(folder + "\\");
  std::string_view rest = folder;
  if (!root.empty()) rest.remove_prefix(std::min(rest.size(), root.size() - 1));
  const std::vector<std::string> parts = Parts(rest);
  return parts.empty() ? std::string() : parts.back();
}

std::string WithProgramFolder(const std::string& picked, const std::string& name) {
  // "D:\Games" with "Foo" gives "D:\Games\Foo"; "D:\Games\foo" stays as it is, because the
  // comparison ignores case.
  if (name.empty() || EqualsNoCase(LastFolderName(picked), name)) return picked;
  return (!picked.empty() && picked.back() == '\\' ? picked : picked + "\\") + name;
}

std::optional<std::string> FolderNameRefusal(const std::string& name) {
  // A name of only blanks and dots, or an empty one, would vanish on Windows: ". ." is refused
  // here.
  if (TrimControl(name).find_first_not_of(". ") == std::string::npos)
    return std::string("A folder needs a name that is more than blanks and dots.");
  return PartRefusal(name);
}

std::optional<std::string> FolderRefusal(const std::string& folder, platform::FileSystem& files,
                                         const std::string& programFolder) {
  if (TrimControl(folder).empty()) return std::string("Please enter the folder to install to.");
  // UTF-16 units, so characters outside the basic plane count twice against the limit.
  const size_t length = Utf16Length(folder);
  if (length > kMaxFolderCharacters)
    return "The folder is " + std::to_string(length) +
           " characters long, but a folder may have at most " +
           std::to_string(kMaxFolderCharacters) + " characters. Please choose a shorter one.";
  const std::string root = VolumeRoot(folder);
  const bool network = StartsWith(folder, "\\\\");
  if (root.empty()) {
    if (network)
      return "A network folder must name its server and share, such as \\\\server\\share\\" +
             programFolder + ".";
    return "The folder must be a full path that begins with a drive, such as C:\\Games\\" +
           programFolder + ".";
  }
  const std::vector<std::string> parts = Parts(Below(folder, root));
  for (const std::string& part : parts)
    if (auto refusal = PartRefusal(part)) return refusal;
  // Nothing below the root, as with "C:\" or "\\srv\share\". The share is shown without its
  // trailing backslash.
  if (parts.empty()) {
    const std::string shown = network ? root.substr(0, root.size() - 1) : root;
    return "A program cannot be installed into the top folder of " +
           std::string(network ? "the network share " : "the drive ") + shown +
           ". Please choose a folder inside it, such as " + root + programFolder + ".";
  }
  if (network) {
    // A share whose free space cannot be read is taken as unreachable.
    if (!files.FreeBytes(root))
      return "The network folder " + root.substr(0, root.size() - 1) +
             " cannot be reached. Please check the connection, or choose a folder on this "
             "computer.";
  } else if (files.DriveKind(root) == platform::DriveType::NoRootDir) {
    return "There is no drive " + root.substr(0, 2) +
           " on this computer. Please choose a folder on a drive that exists.";
  }
  return std::nullopt;
}

bool MakeFolder(platform::FileSystem& files, const std::string& folder) {
  const std::string root = VolumeRoot(folder);
  if (root.empty()) return false;
  // Drive paths go to script::MakeDir. A share's root cannot be made, so the parts below it are
  // made one by one: "\\srv\sh\a\b" makes "\\srv\sh\a" and then "\\srv\sh\a\b", leaving existing
  // ones as they are.
  if (!StartsWith(root, "\\\\")) return script::MakeDir(files, folder);
  std::string path = root.substr(0, root.size() - 1);
  for (const std::string& part : Parts(Below(folder, root))) {
    path += "\\" + part;
    if (!files.DirectoryExists(path) && !files.CreateDir(path)) return false;
  }
  return true;
}

}  // namespace qm::install
