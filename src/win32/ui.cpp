/*
 * Reads the user's thousands and decimal separators from the Windows locale, with a comma and a
 * point as fallbacks.
 */
#include "win32/ui.h"

#include "win32/kit/wide.h"

namespace qm::win32 {

namespace {

std::string LocaleText(LCTYPE what, const char* fallback) {
  wchar_t buf[16];
  int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, what, buf, 16);
  // GetLocaleInfoEx counts the terminating null, so n - 1 characters are kept; 0 (failure) or 1
  // (empty) gives the fallback.
  return n > 1 ? Utf8(std::wstring_view(buf, static_cast<size_t>(n - 1))) : fallback;
}

}  // namespace

catalogue::NumberFormat UserNumberFormat() {
  return catalogue::NumberFormat{LocaleText(LOCALE_STHOUSAND, ","),
                                 LocaleText(LOCALE_SDECIMAL, ".")};
}

}  // namespace qm::win32
