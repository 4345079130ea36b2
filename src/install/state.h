// The state of the installation in progress: one set of values, written by the install
// command, the destination window, extraction and finishing, one installation at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/model.h"

namespace qm::install {

// Package kinds, as upper-case extensions with their dot.
inline constexpr const char* kZip = ".ZIP";
inline constexpr const char* kRar = ".RAR";
inline constexpr const char* kAce = ".ACE";

// How the last install command or Finish ended.
enum class Outcome {
  None,       // nothing happened (no selection)
  NotFound,   // the program's file was not found, or the user gave up looking for it
  Started,    // the file is no package and was started
  ScriptRun,  // the program's script ran instead of an installation
  Prepared,   // the destination window is shown
  Refused,    // Finish refused before extracting: space, folder
  Failed,     // an error ended the installation
  Cancelled,  // the user cancelled the extraction
  Done,       // installed and finished
};

struct InstallState {
  std::string FileExt;                  // ".ZIP", ".RAR" or ".ACE" while the windows are shown
  std::string PasswordText;             // the archive password, empty for none
  std::string SourceRoot;               // the folder in which the package was found
  std::string ProgramTitle;             // the text of the program's tree node
  catalogue::MenuDataRec CurrentEntry;  // a copy of the entry being installed
  std::string EntrySizeText;            // the entry's Size text
  int64_t RequiredKB = 0;               // kilobytes needed; the total of the progress display
  int64_t TotalDone = 0;                // bytes (ZIP, ACE) or kilobytes (RAR) done in all
  int64_t FileDone = 0;                 // bytes done of the current file
  int64_t FileTotal = 0;                // size of the current ZIP entry
  double StartTime = 0;                 // seconds of the day when a RAR or ACE extraction began
  int64_t TimerTicks = 0;               // seconds counted during extraction
  bool RarProgressActive = false;       // RAR data notifications are counted
  bool InstallStopped = false;          // finishing must not run, or has run
  bool CancelRequested = false;         // the user cancelled
  std::string AceArchivePath;           // full path of the ACE package
  std::string Destination;              // the folder being installed into, no trailing backslash
  uint64_t RarCurrentSize = 0;          // unpacked size of the RAR entry being written
  // Items for the uninstaller; open (and filled) only while an extraction runs.
  std::vector<std::string> UninstallList;
  bool UninstallListOpen = false;
  std::vector<std::string> SeenDirs;  // ZIP folders already put into UninstallList
  Outcome LastOutcome = Outcome::None;
};

}  // namespace qm::install
