// ANSI code page conversions through the system (CP_ACP), by way of UTF-16.
#include <windows.h>

#include "base/codepage.h"
#include "win32/kit/wide.h"

namespace qm {

std::string AnsiToUtf8(std::string_view ansi) {
  if (ansi.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(), n);
  return win32::Utf8(w);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (utf8.empty()) return {};
  const std::wstring w = win32::Wide(utf8);
  const int n = static_cast<int>(w.size());
  int m = WideCharToMultiByte(CP_ACP, 0, w.data(), n, nullptr, 0, "?", nullptr);
  std::string out(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.data(), n, out.data(), m, "?", nullptr);
  return out;
}

}  // namespace qm
