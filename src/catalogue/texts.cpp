#include "catalogue/texts.h"

namespace qm::catalogue {

const std::vector<LanguageKey>& LanguageKeys() {
  static const std::vector<LanguageKey> keys = {
      {"INSTALL", &TLanguageQMBasic::INSTALL, "&Install"},
      {"OK", &TLanguageQMBasic::OK, "&OK"},
      {"CANCEL", &TLanguageQMBasic::CANCEL, "Cancel"},
      {"NFO", &TLanguageQMBasic::NFO, "&NFO"},
      {"PLAY", &TLanguageQMBasic::PLAY, "&Play"},
      {"RUN", &TLanguageQMBasic::RUN, "&Run"},
      {"VIEW", &TLanguageQMBasic::VIEW, "&View"},
      {"MOVIE", &TLanguageQMBasic::MOVIE, "&Movie"},
      {"UNKNOWNSIZE", &TLanguageQMBasic::UNKNOWNSIZE, "Unknown size!"},
      {"YES", &TLanguageQMBasic::YES, "Yes"},
      {"INSTALLOF1", &TLanguageQMBasic::INSTALLOF1, "Installation of"},
      {"INSTALLOF2", &TLanguageQMBasic::INSTALLOF2, ""},
      {"INSERTDISC", &TLanguageQMBasic::INSERTDISC, "Insert disc:"},
      {"ADDICON", &TLanguageQMBasic::ADDICON, "Add icon to desktop"},
      {"ADDICONS", &TLanguageQMBasic::ADDICONS, "Add icons to desktop"},
      {"SPACEAVAIL", &TLanguageQMBasic::SPACEAVAIL, "Space available"},
      {"SPACEREQ", &TLanguageQMBasic::SPACEREQ, "Space requested"},
      {"FINISH", &TLanguageQMBasic::FINISH, "&Finish"},
      {"UNPACKING1", &TLanguageQMBasic::UNPACKING1, "Unpacking"},
      {"UNPACKING2", &TLanguageQMBasic::UNPACKING2, "..."},
      {"CURRENTFILE", &TLanguageQMBasic::CURRENTFILE, "Current file:"},
      {"ALLFILES", &TLanguageQMBasic::ALLFILES, "Total progress"},
      {"KB", &TLanguageQMBasic::KB, "KB"},
      {"MB", &TLanguageQMBasic::MB, "MB"},
      {"GB", &TLanguageQMBasic::GB, "GB"},
      {"XOFY", &TLanguageQMBasic::XOFY, "of"},
      {"ELAPSED", &TLanguageQMBasic::ELAPSED, "Time elapsed"},
      {"ESTIMATED", &TLanguageQMBasic::ESTIMATED, "Time estimated left"},
      {"DISKFREELOW", &TLanguageQMBasic::DISKFREELOW,
       "Not enough free disk space on target drive!"},
      {"DONEMSG1", &TLanguageQMBasic::DONEMSG1, "Done extracting"},
      {"DONEMSG2", &TLanguageQMBasic::DONEMSG2, "!"},
      {"SHORTCUTS1", &TLanguageQMBasic::SHORTCUTS1, "Shortcuts created in the Start Menu."},
      {"SHORTCUTS2", &TLanguageQMBasic::SHORTCUTS2,
       "Shortcuts created in the Start Menu and on the desktop."},
      {"CANCELMSG", &TLanguageQMBasic::CANCELMSG, "Installation cancelled by user!"},
      {"INFORMATION", &TLanguageQMBasic::INFORMATION, "Information"},
      {"CONFIRMATION", &TLanguageQMBasic::CONFIRMATION, "Confirm"},
      {"WARNING", &TLanguageQMBasic::WARNING, "Warning"},
      {"ERROR", &TLanguageQMBasic::ErrorCaption, "Error"},
      {"SIZE", &TLanguageQMBasic::SIZE, "Size"},
      {"DISCNO", &TLanguageQMBasic::DISCNO, "Disc#"},
      {"MORE", &TLanguageQMBasic::MORE, "&More..."},
      {"CUSTOM1", &TLanguageQMBasic::CUSTOM1, "Custom1"},
      {"CUSTOM2", &TLanguageQMBasic::CUSTOM2, "Custom2"},
      {"CUSTOM3", &TLanguageQMBasic::CUSTOM3, "Custom3"},
      {"CUSTOM4", &TLanguageQMBasic::CUSTOM4, "Custom4"},
      {"CUSTOM5", &TLanguageQMBasic::CUSTOM5, "Custom5"},
      {"UNINSTALLCAPTION", &TLanguageQMBasic::UNINSTALLCAPTION, ""},
      {"SEARCHTITLE", &TLanguageQMBasic::SEARCHTITLE, ""},
      {"SEARCHTITLESONLY", &TLanguageQMBasic::SEARCHTITLESONLY, ""},
      {"TITLE", &TLanguageQMBasic::TITLE, "Setup"},
      {"MAINTITLE", &TLanguageQMBasic::MAINTITLE, "Installation wizard"},
      {"MAINSUBTITLE", &TLanguageQMBasic::MAINSUBTITLE, "Select program to install"},
      {"INSTALLTITLE", &TLanguageQMBasic::INSTALLTITLE, "Select destination directory"},
      {"INSTALLSUBTITLE1", &TLanguageQMBasic::INSTALLSUBTITLE1, "Where should"},
      {"INSTALLSUBTITLE2", &TLanguageQMBasic::INSTALLSUBTITLE2, "be installed?"},
      {"UNPACKTITLE", &TLanguageQMBasic::UNPACKTITLE, "Installing"},
      {"UNPACKSUBTITLE1", &TLanguageQMBasic::UNPACKSUBTITLE1, "Please wait while setup installs"},
      {"UNPACKSUBTITLE2", &TLanguageQMBasic::UNPACKSUBTITLE2, "on your computer"},
      {"ACCEPT", &TLanguageQMBasic::ACCEPT, "&Accept"},
      {"NOSCREENSHOT", &TLanguageQMBasic::NOSCREENSHOT, "No Screen Shot"},
      {"SETUPFINISH1", &TLanguageQMBasic::SETUPFINISH1, "Setup has finished installation of"},
      {"SETUPFINISH2", &TLanguageQMBasic::SETUPFINISH2, "on your computer!"},
      {"UNINSTALLTITLE", &TLanguageQMBasic::UNINSTALLTITLE, "Uninstall"},
      {"UNINSTALLSUBTITLE", &TLanguageQMBasic::UNINSTALLSUBTITLE, "Remove program"},
      {"UNINSTALLINFO1", &TLanguageQMBasic::UNINSTALLINFO1, "This will remove the program"},
      {"UNINSTALLINFO2", &TLanguageQMBasic::UNINSTALLINFO2, "from your computer"},
      {"UNINSTALLREMOVE", &TLanguageQMBasic::UNINSTALLREMOVE, "Remove"},
      {"UNINSTALLREMOVEDMSG1", &TLanguageQMBasic::UNINSTALLREMOVEDMSG1, ""},
      {"UNINSTALLREMOVEDMSG2", &TLanguageQMBasic::UNINSTALLREMOVEDMSG2,
       "successfully removed from your computer"},
      {"UNINSTALLPROGRESS", &TLanguageQMBasic::UNINSTALLPROGRESS, "Uninstall progress"},
      {"UNINSTALLFILES", &TLanguageQMBasic::UNINSTALLFILES, "Deleting files"},
      {"UNINSTALLSHORTCUTS", &TLanguageQMBasic::UNINSTALLSHORTCUTS, "Removing shortcuts..."},
  };
  return keys;
}

void SetDefaultTexts(TLanguageQMBasic& texts) {
  for (const auto& k : LanguageKeys()) texts.*k.field = k.defaultText;
}

std::string* FindText(TLanguageQMBasic& texts, std::string_view key) {
  for (const auto& k : LanguageKeys())
    if (key == k.key) return &(texts.*k.field);
  return nullptr;
}

}  // namespace qm::catalogue
