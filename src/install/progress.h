// What the progress window shows while a package is unpacked: the current file with its bar
// and done-of-total text, the whole package's bar and text, the time elapsed and the time
// left. The figures come from the extraction's events; each kind of package keeps the way of
// counting its users know (ZIP counts the seconds of the window's timer, RAR and ACE read the
// clock).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engines/package.h"
#include "install/views.h"

namespace qm::install {

// Hours, minutes and seconds joined with ":", each with a leading zero below 10; hours are not
// limited to two digits. 3725 gives "01:02:05".
std::string SecondsToTimeText(int64_t seconds);

// The minutes-and-seconds text of the clock-based display: "00:" then the minutes (at least two
// digits) and the seconds (two digits). 125 seconds give "00:02:05".
std::string MinutesToTimeText(int64_t minutes, int64_t seconds);

// done * 100 / total, within 0 to 100; 0 when the total is not above 0.
int Percent(int64_t done, int64_t total);

// Time left, in seconds, from the seconds elapsed and the percentage done (above 0).
int64_t SecondsLeft(int64_t elapsed, int percent);

class ProgressDisplay {
 public:
  // `sizeText` formats kilobytes ("12 MB"); `ofText` joins done and total ("of").
  ProgressDisplay(ProgressView& view, std::function<std::string(int64_t kilobytes)> sizeText,
                  std::string ofText);

  // Empty bars and labels, before an installation starts.
  void Reset();
  // An extraction begins. `requiredKB` is what the catalogue (or a listing) said the package
  // needs; `packageBytes` what its entries add up to; `now` the clock in seconds.
  void Begin(engines::PackageKind kind, int64_t requiredKB, uint64_t packageBytes, double now);
  void EntryBegins(const std::string& name, uint64_t size);
  // `bytes` more of the current entry are done; `ticks` the seconds the timer counted.
  void Progress(uint64_t bytes, int64_t ticks, double now);
  // The package is in place: the bars are full.
  void Complete();

  // The kilobytes the whole bar stands for.
  int64_t RequiredKB() const { return requiredKB_; }
  // What is done of it: bytes for ZIP and ACE, kilobytes for RAR (each block on its own).
  int64_t TotalDone() const { return totalDone_; }
  int TotalBar() const { return totalBar_; }

 private:
  void ShowFile(int64_t done, int64_t total);
  void ShowTotal(int64_t doneKB, int64_t totalKB);
  void ShowClock(int percent, double now);
  void ShowElapsed(const std::string& text);
  void ShowEstimated(const std::string& text);

  ProgressView& view_;
  std::function<std::string(int64_t)> sizeText_;
  std::string ofText_;
  engines::PackageKind kind_ = engines::PackageKind::kZip;
  int64_t requiredKB_ = 0;
  uint64_t packageBytes_ = 0;
  double startTime_ = 0;
  int64_t totalDone_ = 0;
  int64_t fileDone_ = 0;
  int64_t fileTotal_ = 0;
  int totalBar_ = 0;
  // What the window shows, so a text is only written when it changes.
  std::string elapsed_, estimated_;
};

}  // namespace qm::install
