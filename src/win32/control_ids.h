// Control identifiers and window class names of Setup.exe's windows. The GUI tests find the
// controls through these.
#pragma once

namespace qm::win32 {

// Window classes.
inline constexpr wchar_t kApplicationClass[] = L"TApplication";
inline constexpr wchar_t kMainWindowClass[] = L"TfrmMain";
inline constexpr wchar_t kDecryptWindowClass[] = L"TfrmDecrypt";
inline constexpr wchar_t kInputBoxClass[] = L"TInputBox";
inline constexpr wchar_t kSearchWindowClass[] = L"TfrmSearch";
inline constexpr wchar_t kPanelClass[] = L"TPanel";
inline constexpr wchar_t kImageClass[] = L"TImage";

// Main window controls.
enum MainControlId : int {
  IDC_IMG_TOP = 100,
  IDC_IMG_INSTWIZ_SMALL,
  IDC_BEVEL2,
  IDC_HEADLINE1,
  IDC_HEADLINE2,
  IDC_TREE,
  IDC_PANEL_NOSCREENSHOT,
  IDC_IMAGE_PICTURE,
  IDC_PREV_SS,
  IDC_NEXT_SS,
  IDC_SCREENSHOT_COUNTER,
  IDC_MORE,
  IDC_PANEL_MESSAGE,
  IDC_MESSAGE,
  IDC_PANEL_QUICKINFO,
  IDC_QI_TEXT,
  IDC_QUICKINFO,
  IDC_MEMO_DESCR,
  IDC_MEMO_NOTE,
  IDC_HANDLE,
  IDC_BEVEL_HANDLE1,
  IDC_BEVEL_HANDLE2,
  IDC_SEARCH,
  IDC_EXIT,
  IDC_INSTALL,
};

// Decryption window and password box.
enum OtherControlId : int {
  IDC_DECRYPT_PANEL = 200,
  IDC_DECRYPT_LABEL,
  IDC_DECRYPT_PROGRESS,
  IDC_INPUT_PROMPT = 300,
  IDC_INPUT_EDIT,
  IDC_INPUT_OK,
  IDC_INPUT_CANCEL,
};

// Search dialog.
enum SearchControlId : int {
  IDC_SEARCH_TEXT = 400,
  IDC_TITLES_ONLY,
  IDC_SEARCH_GO,
  IDC_SEARCH_RESULTS,
};

}  // namespace qm::win32
