/*
 * Checks archive entry names before they reach the disk and turns them into paths under a
 * destination. SanitizeEntryName splits on either slash and drops empty and "." parts. It refuses
 * absolute, UNC and drive names, "..", dots-only parts, device names, control characters and
 * colons, then rejoins the rest with '/'. JoinUnder and ResolveUnder build on it, and ResolveUnder
 * also refuses any link along the way. UTF-8 text goes through char8_t because a path built from a
 * u8string is read as UTF-8 on every platform.
 */
#include "engines/common/safe_path.h"

#include <vector>

#include "base/text.h"
#include "engines/common/entry_writer.h"

namespace qm::engines {

namespace fs = std::filesystem;

namespace {

// Example: "com1.txt" keeps "com1", upper-cases to COM1 and is refused. "aux .log" keeps "aux ",
// loses the blank and is refused. "COM10" has two characters after COM and passes.
bool IsReservedDeviceName(std::string_view component) {
  // The device name counts with any extension and with trailing dots or blanks.
  std::string base(component.substr(0, component.find('.')));
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
  std::string up = AsciiUpper(base);
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL" || up == "CONIN$" || up == "CONOUT$")
    return true;
  if (!(StartsWith(up, "COM") || StartsWith(up, "LPT"))) return false;
  const std::string_view digit = std::string_view(up).substr(3);
  if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
  // Windows takes the superscript digits one to three for the same devices: COM¹ is COM1.
  return digit == "\xc2\xb9" || digit == "\xc2\xb2" || digit == "\xc2\xb3";
}

bool Fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return false;
}

}  // namespace

std::optional<std::string> SanitizeEntryName(std::string_view name, std::string* why) {
  if (name.empty()) {
    Fail(why, "empty name");
    return std::nullopt;
  }
  // Two leading slashes mean a UNC name and one means an absolute name. Either is refused
  // outright, not stripped.
  if (name[0] == '/' || name[0] == '\\') {
    Fail(why,
         name.size() > 1 && (name[1] == '/' || name[1] == '\\') ? "UNC name" : "absolute name");
    return std::nullopt;
  }
  // Any name with ':' as its second character, such as "c:x", is taken as a drive letter. Other
  // colons are refused later, character by character.
  if (name.size() >= 2 && name[1] == ':') {
    Fail(why, "drive letter in name");
    return std::nullopt;
  }
  std::vector<std::string> parts;
  std::string cur;
  // flush ends one component. Empty and "." parts vanish, so "a//./b" becomes "a/b". Every other
  // part is checked before it is kept.
  auto flush = [&]() -> bool {
    if (cur.empty() || cur == ".") {
      cur.clear();
      return true;
    }
    if (cur == "..") return Fail(why, "\"..\" in name");
    // Windows drops trailing dots and blanks, so "..." and ". ." also climb or alias.
    std::string stripped = cur;
    while (!stripped.empty() && (stripped.back() == '.' || stripped.back() == ' '))
      stripped.pop_back();
    if (stripped.empty()) return Fail(why, "name component of dots only");
    // The unstripped part is passed here, because IsReservedDeviceName strips trailing dots and
    // blanks itself.
    if (IsReservedDeviceName(cur)) return Fail(why, "reserved device name");
    parts.push_back(cur);
    cur.clear();
    return true;
  };
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') {
      if (!flush()) return std::nullopt;
      continue;
    }
    // Bytes 0 to 31 are refused. Bytes of 128 and up, as in UTF-8, pass unchanged.
    if (u < 32) {
      Fail(why, "control character in name");
      return std::nullopt;
    }
    if (c == ':') {
      Fail(why, "\":\" in name");
      return std::nullopt;
    }
    cur.push_back(c);
  }
  if (!flush()) return std::nullopt;
  // A name made only of separators and "." parts, such as "." or "a/.." (not reached, ".." fails
  // first), leaves no part; "." alone ends here.
  if (parts.empty()) {
    Fail(why, "empty name");
    return std::nullopt;
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('/');
    out += parts[i];
  }
  return out;
}

// Bytes below 32, and 127, become \x with two upper-case hex digits, so byte 10 gives \x0A. All
// other bytes, including UTF-8, are copied as they are.
std::string PrintableName(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out.push_back(c);
    }
  }
  return out;
}

fs::path PathFromUtf8(std::string_view utf8) {
  std::u8string u(utf8.begin(), utf8.end());
  return fs::path(u);
}

std::string PathToUtf8(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// Appends each sanitised part as its own path element, so no text is reinterpreted as a separator.
// Nothing on disk is checked.
std::optional<fs::path> JoinUnder(const fs::path& destDir, std::string_view entryName,
                                  std::string* why) {
  auto rel = SanitizeEntryName(entryName, why);
  if (!rel) return std::nullopt;
  fs::path target = destDir;
  std::string_view rest = *rel;
  for (;;) {
    size_t slash = rest.find('/');
    target /= PathFromUtf8(rest.substr(0, slash));
    if (slash == std::string_view::npos) return target;
    rest = rest.substr(slash + 1);
  }
}

// Like JoinUnder, but tests each folder as it is appended, and the final path too, refusing a link
// anywhere. For "a/b" it checks destination/a, then destination/a/b.
std::optional<fs::path> ResolveUnder(const fs::path& destDir, std::string_view entryName,
                                     std::string* why) {
  auto rel = SanitizeEntryName(entryName, why);
  if (!rel) return std::nullopt;
  fs::path target = destDir;
  std::string_view rest = *rel;
  while (true) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    target /= PathFromUtf8(part);
    if (slash == std::string_view::npos) break;
    if (IsLink(target)) {
      if (why) *why = "a folder of the name is a link";
      return std::nullopt;
    }
    rest = rest.substr(slash + 1);
  }
  if (IsLink(target)) {
    if (why) *why = "the target is a link";
    return std::nullopt;
  }
  return target;
}

}  // namespace qm::engines
