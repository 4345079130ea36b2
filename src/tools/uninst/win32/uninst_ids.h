// Window class and control identifiers of Uninst.exe's window. The GUI tests find the controls
// through these.
#pragma once

namespace qm::uninst {

inline constexpr wchar_t kUninstallWindowClass[] = L"TfrmUninstall";

enum UninstallControlId : int {
  IDC_UN_TOP = 500,
  IDC_UN_PICTURE,
  IDC_UN_BEVEL_TOP,
  IDC_UN_HEADLINE1,
  IDC_UN_HEADLINE2,
  IDC_UN_INFO,
  IDC_UN_PROGRESS_LABEL,
  IDC_UN_PHASE,
  IDC_UN_PROGRESS,
  IDC_UN_BEVEL_BOTTOM,
  IDC_UN_REMOVE,
  IDC_UN_CANCEL,
};

}  // namespace qm::uninst
