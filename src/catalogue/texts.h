// The interface texts: every caption, label and message a disc author may translate or
// reword. One record holds them all; the catalogue's LANGUAGE section replaces them by key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::catalogue {

struct TLanguageQMBasic {
  std::string INSTALL;
  std::string OK;
  std::string CANCEL;
  std::string NFO;
  std::string PLAY;
  std::string RUN;
  std::string VIEW;
  std::string MOVIE;
  std::string UNKNOWNSIZE;
  std::string YES;
  std::string INSTALLOF1;
  std::string INSTALLOF2;
  std::string INSERTDISC;
  std::string ADDICON;
  std::string ADDICONS;
  std::string SPACEAVAIL;
  std::string SPACEREQ;
  std::string FINISH;
  std::string UNPACKING1;
  std::string UNPACKING2;
  std::string CURRENTFILE;
  std::string ALLFILES;
  std::string KB;
  std::string MB;
  std::string GB;
  std::string XOFY;
  std::string ELAPSED;
  std::string ESTIMATED;
  std::string DISKFREELOW;
  std::string DONEMSG1;
  std::string DONEMSG2;
  std::string SHORTCUTS1;
  std::string SHORTCUTS2;
  std::string CANCELMSG;
  std::string INFORMATION;
  std::string CONFIRMATION;
  std::string WARNING;
  // The text of the key ERROR (windows.h makes a macro of that name): the caption of error
  // boxes.
  std::string ErrorCaption;
  std::string SIZE;
  std::string DISCNO;
  std::string MORE;
  std::string CUSTOM1;
  std::string CUSTOM2;
  std::string CUSTOM3;
  std::string CUSTOM4;
  std::string CUSTOM5;
  std::string UNINSTALLCAPTION;
  std::string SEARCHTITLE;
  std::string SEARCHTITLESONLY;
  std::string TITLE;
  std::string MAINTITLE;
  std::string MAINSUBTITLE;
  std::string INSTALLTITLE;
  std::string INSTALLSUBTITLE1;
  std::string INSTALLSUBTITLE2;
  std::string UNPACKTITLE;
  std::string UNPACKSUBTITLE1;
  std::string UNPACKSUBTITLE2;
  std::string ACCEPT;
  std::string NOSCREENSHOT;
  std::string SETUPFINISH1;
  std::string SETUPFINISH2;
  std::string UNINSTALLTITLE;
  std::string UNINSTALLSUBTITLE;
  std::string UNINSTALLINFO1;
  std::string UNINSTALLINFO2;
  std::string UNINSTALLREMOVE;
  std::string UNINSTALLREMOVEDMSG1;
  std::string UNINSTALLREMOVEDMSG2;
  std::string UNINSTALLPROGRESS;
  std::string UNINSTALLFILES;
  std::string UNINSTALLSHORTCUTS;
};

struct LanguageKey {
  const char* key;
  std::string TLanguageQMBasic::*field;
  const char* defaultText;
};

// Every field with its key and English default, in the record's order.
const std::vector<LanguageKey>& LanguageKeys();

// Assigns every text its default, the empty ones included.
void SetDefaultTexts(TLanguageQMBasic& texts);

// The field of a key (in capitals), or nullptr for an unknown key.
std::string* FindText(TLanguageQMBasic& texts, std::string_view key);

}  // namespace qm::catalogue
