#include "win32/quick_info.h"

#include <algorithm>

#include "catalogue/details.h"
#include "win32/control_ids.h"
#include "win32/ui.h"
#include "win32/wide.h"

namespace qm::win32 {

void QuickInfoValues::Layout(HWND panel, HWND captions, HFONT font, int left, int top, int margin) {
  const std::string text = WindowTextUtf8(captions);
  size_t lines = 1;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  lines = std::min<size_t>(lines, kQuickInfoRows);

  HDC dc = GetDC(captions);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(captions, dc);

  RECT pr;
  GetClientRect(panel, &pr);
  const int width = std::max<int>(0, pr.right - margin - left);
  for (size_t i = 0; i < lines; ++i) {
    if (i == rows_.size()) {
      // Single-line labels without prefix processing: catalogue texts are shown as they stand.
      HWND row = CreateWindowExW(
          0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY, 0,
          0, 0, 0, panel,
          reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_QUICKINFO_ROW + static_cast<int>(i))),
          GetModuleHandleW(nullptr), nullptr);
      AddToolTip(tips_, owner_, row);
      rows_.push_back(row);
    }
    HWND row = rows_[i];
    SendMessageW(row, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowPos(row, nullptr, left, top + static_cast<int>(i) * tm.tmHeight, width, tm.tmHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void QuickInfoValues::Show(const std::vector<std::string>& values) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    HWND row = rows_[i];
    const std::string value = i < values.size() ? values[i] : std::string();
    RECT rc;
    GetClientRect(row, &rc);
    // A value never runs onto the next line, where it would stand beside another caption:
    // what does not fit is cut, and the whole text is in the tool tip.
    std::string shown = catalogue::FitWithEllipsis(
        value, rc.right, [row](std::string_view t) { return TextWidth(row, std::string(t)); });
    SetText(row, shown);
    SetToolTipText(tips_, owner_, row, shown == value ? std::string() : value);
  }
}

}  // namespace qm::win32
