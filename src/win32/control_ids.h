// Control identifiers and window class names of Setup.exe's windows. The GUI tests find the
// controls through these. The custom controls' classes (TPanel, TImage) are the kit's.
#pragma once

namespace qm::win32 {

// Window classes.
inline constexpr wchar_t kApplicationClass[] = L"TApplication";
inline constexpr wchar_t kMainWindowClass[] = L"TfrmMain";
inline constexpr wchar_t kDecryptWindowClass[] = L"TfrmDecrypt";
inline constexpr wchar_t kInputBoxClass[] = L"TInputBox";
inline constexpr wchar_t kSearchWindowClass[] = L"TfrmSearch";
inline constexpr wchar_t kInstallWindowClass[] = L"TfrmInstall";
inline constexpr wchar_t kUnpackWindowClass[] = L"TfrmUnpack";
inline constexpr wchar_t kChooseDriveWindowClass[] = L"TfrmChooseDrive";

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
  IDC_MEMO_DESCR,
  IDC_MEMO_NOTE,
  IDC_HANDLE,
  IDC_BEVEL_HANDLE1,
  IDC_BEVEL_HANDLE2,
  IDC_SEARCH,
  IDC_EXIT,
  IDC_INSTALL,
};

// The quick-info values, one label for each line of the captions column: line n has the id
// IDC_QUICKINFO_ROW + n.
inline constexpr int IDC_QUICKINFO_ROW = 150;
inline constexpr int kQuickInfoRows = 7;  // size, disc number and five custom fields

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

// Controls shared by the installation windows' banners.
enum BannerControlId : int {
  IDC_BANNER_TOP = 480,
  IDC_BANNER_HEADLINE1,
  IDC_BANNER_HEADLINE2,
  IDC_BANNER_SMALL,
  IDC_BANNER_BEVEL_TOP,
  IDC_BANNER_BEVEL_BOTTOM,
};

// Destination window.
enum InstallControlId : int {
  IDC_INST_PICTURE = 500,
  IDC_INST_PATH,
  IDC_INST_TREE,
  IDC_INST_COMBO,
  IDC_INST_AVAIL_LABEL,
  IDC_INST_AVAIL_COLON,
  IDC_INST_AVAIL,
  IDC_INST_REQ_LABEL,
  IDC_INST_REQ_COLON,
  IDC_INST_REQ,
  IDC_INST_DESKTOP,
  IDC_INST_CANCEL,
  IDC_INST_FINISH,
  IDC_INST_NEW_FOLDER,
};

// Progress window.
enum UnpackControlId : int {
  IDC_UNP_FILE_LABEL = 600,
  IDC_UNP_FILE,
  IDC_UNP_FILE_BAR,
  IDC_UNP_BYTES,
  IDC_UNP_ALL_LABEL,
  IDC_UNP_TOTAL_BAR,
  IDC_UNP_TOTAL,
  IDC_UNP_ELAPSED_LABEL,
  IDC_UNP_ELAPSED_COLON,
  IDC_UNP_ELAPSED,
  IDC_UNP_LEFT_LABEL,
  IDC_UNP_LEFT_COLON,
  IDC_UNP_LEFT,
  IDC_UNP_CANCEL,
  IDC_UNP_FINISH,
};

// Choose-drive dialog.
enum ChooseDriveControlId : int {
  IDC_DRIVE_LABEL = 700,
  IDC_DRIVE_LIST,
  IDC_DRIVE_OK,
  IDC_DRIVE_CANCEL,
};

}  // namespace qm::win32
