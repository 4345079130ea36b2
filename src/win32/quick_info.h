// The values column of the quick-info panel: one single-line label for each line of the
// captions beside it, so that a value always stands level with its caption. A value that does
// not fit is cut with an ellipsis and shown whole in a tool tip.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qm::win32 {

class QuickInfoValues {
 public:
  // `tips` is the tool-tip control whose tools `owner` registers.
  void Attach(HWND tips, HWND owner) {
    tips_ = tips;
    owner_ = owner;
  }
  // Places one value label for each line of the `captions` label in `panel`, the first at `top`,
  // from `left` to the panel's right `margin` (screen pixels), in `font`. Labels are made as
  // they are first needed.
  void Layout(HWND panel, HWND captions, HFONT font, int left, int top, int margin);
  // Shows the values in order; lines without a value are emptied.
  void Show(const std::vector<std::string>& values);

 private:
  HWND tips_ = nullptr, owner_ = nullptr;
  std::vector<HWND> rows_;
};

}  // namespace qm::win32
