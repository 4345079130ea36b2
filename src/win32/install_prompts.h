// The installation's questions as the program's own boxes: OK/Cancel, Yes/No and Yes/No/Cancel
// message boxes and the masked password box.
#pragma once

#include "install/installation.h"

namespace qm::win32 {

class Win32Prompts : public install::Prompts {
 public:
  bool Confirm(const std::string& caption, const std::string& text) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  bool AskYesNoDefaultNo(const std::string& caption, const std::string& text) override;
  Choice AskYesNoCancel(const std::string& caption, const std::string& text,
                        Choice preset) override;
  std::optional<std::string> AskPassword(const std::string& caption, const std::string& prompt,
                                         const std::string& initial) override;
};

}  // namespace qm::win32
