/*
 * Formats times and percentages and drives a ProgressView from the events of an extraction. Reset
 * empties the window. Begin fixes the package kind, the size in kilobytes and the start time, and
 * EntryBegins and Progress then follow each entry. ZIP takes its elapsed and remaining time from
 * the timer's ticks, while RAR and ACE measure them on the clock from Begin through ShowClock.
 * totalBar_ holds the total bar's value, and ZIP's estimate and Complete both read it. The elapsed
 * and estimated texts are cached so the view is written only when they change.
 */
#include "install/progress.h"

#include <algorithm>
#include <climits>

namespace qm::install {

namespace {

std::string TwoDigits(int64_t n) {
  // Only values under 10 get a leading zero: 7 gives "07" and 123 gives "123".
  return (n < 10 ? "0" : "") + std::to_string(n);
}

constexpr char kNoTime[] = "00.00.00";

}  // namespace

std::string SecondsToTimeText(int64_t s) {
  // Negative seconds are shown as zero.
  if (s < 0) s = 0;
  return TwoDigits(s / 3600) + ":" + TwoDigits((s % 3600) / 60) + ":" + TwoDigits(s % 60);
}

std::string MinutesToTimeText(int64_t minutes, int64_t seconds) {
  return "00:" + TwoDigits(minutes) + ":" + TwoDigits(seconds);
}

int Percent(int64_t done, int64_t total) {
  // A total or a done count of zero or less gives 0, which also keeps the total from ever being a
  // zero divisor.
  if (total <= 0 || done <= 0) return 0;
  // Large sizes: divide first rather than overflow the product.
  int64_t p = done > INT64_MAX / 100 ? done / (total / 100 + 1) : done * 100 / total;
  // The clamp covers a done count above the total: 1500 of 1200 gives 125, which becomes 100.
  return static_cast<int>(std::clamp<int64_t>(p, 0, 100));
}

int64_t SecondsLeft(int64_t elapsed, int percent) {
  // Projects the whole time from the share done and subtracts what has passed: 30 seconds at 25
  // give 120 - 30 = 90. The percentage must be above 0, and both callers check this.
  return elapsed * 100 / percent - elapsed;
}

ProgressDisplay::ProgressDisplay(ProgressView& view,
                                 std::function<std::string(int64_t kilobytes)> sizeText,
                                 std::string ofText)
    : view_(view), sizeText_(std::move(sizeText)), ofText_(std::move(ofText)) {}

void ProgressDisplay::Reset() {
  fileDone_ = fileTotal_ = totalDone_ = 0;
  totalBar_ = 0;
  view_.ShowFileBar(0);
  view_.ShowTotalBar(0);
  view_.ShowCurrentFile("");
  view_.ShowFileBytes("");
  view_.ShowTotal("");
  // The cached texts are cleared first, so kNoTime reaches the view even when it was the last text
  // shown.
  elapsed_ = estimated_ = "";
  ShowElapsed(kNoTime);
  ShowEstimated(kNoTime);
}

void ProgressDisplay::Begin(engines::PackageKind kind, int64_t requiredKB, uint64_t packageBytes,
                            double now) {
  kind_ = kind;
  requiredKB_ = requiredKB;
  packageBytes_ = packageBytes;
  startTime_ = now;
  // The counters start over. For ZIP, and for an ACE package without a catalogue size, requiredKB_
  // then becomes packageBytes / 1024, so 5,242,880 bytes give 5120.
  totalDone_ = fileDone_ = fileTotal_ = 0;
  totalBar_ = 0;
  view_.ShowTotalBar(0);
  // The ZIP display's total is what the package's entries add up to, whatever the catalogue
  // said; an ACE package without a size in the catalogue is measured the same way.
  if (kind == engines::PackageKind::kZip ||
      (kind == engines::PackageKind::kAce && requiredKB_ <= 0 && packageBytes > 0))
    requiredKB_ = static_cast<int64_t>(packageBytes / 1024);
}

void ProgressDisplay::EntryBegins(const std::string& name, uint64_t size) {
  view_.ShowCurrentFile(name);
  view_.ShowFileBar(0);
  fileDone_ = 0;
  fileTotal_ = static_cast<int64_t>(size);
}

void ProgressDisplay::Progress(uint64_t bytes, int64_t ticks, double now) {
  const auto n = static_cast<int64_t>(bytes);
  // fileDone_ counts bytes for every kind; only the total is counted differently for each kind.
  fileDone_ += n;
  switch (kind_) {
    case engines::PackageKind::kZip:
      // ZIP keeps its total in bytes and shows it in kilobytes. The estimate needs a known file
      // size and a total bar above 0, because SecondsLeft divides by the bar's value.
      totalDone_ += n;
      ShowElapsed(SecondsToTimeText(ticks));
      ShowFile(fileDone_, fileTotal_);
      ShowTotal(totalDone_ / 1024, requiredKB_);
      if (fileTotal_ > 0 && totalBar_ > 0)
        ShowEstimated(SecondsToTimeText(SecondsLeft(ticks, totalBar_)));
      break;
    case engines::PackageKind::kRar: {
      ShowFile(fileDone_, fileTotal_);
      totalDone_ += n / 1024;  // kilobytes, each block on its own
      ShowTotal(totalDone_, requiredKB_);
      // Without a required size the clock counts as half done. Otherwise a share that rounds to 0
      // becomes 1 so an estimate can still be made: 2000 of 8000 KB gives 25.
      int percent = 50;
      if (requiredKB_ > 0) {
        percent = static_cast<int>(std::min<int64_t>(totalDone_ * 100 / requiredKB_, INT_MAX));
        if (percent == 0) percent = 1;
      }
      ShowClock(percent, now);
      break;
    }
    case engines::PackageKind::kAce: {
      totalDone_ += n;
      int percent = 50;
      const auto total = static_cast<int64_t>(packageBytes_);
      if (total > 0) {
        const int64_t totalKB = total / 1024;
        // A package under 1 KB has totalKB 0, so its share is taken in bytes instead.
        const int64_t p =
            totalKB > 0 ? (totalDone_ / 1024) * 100 / totalKB : totalDone_ * 100 / total;
        percent = static_cast<int>(std::min<int64_t>(p, INT_MAX));
        if (percent == 0) percent = 1;
      }
      ShowClock(percent, now);
      ShowFile(fileDone_, fileTotal_);
      ShowTotal(totalDone_ / 1024, requiredKB_);
      break;
    }
  }
}

void ProgressDisplay::Complete() {
  // When the total bar never rose above 0 nothing is filled, and the window stays as it was.
  if (totalBar_ <= 0) return;
  ShowEstimated(kNoTime);
  view_.ShowFileBar(100);
  totalBar_ = 100;
  view_.ShowTotalBar(100);
  view_.Repaint();
}

void ProgressDisplay::ShowFile(int64_t done, int64_t total) {
  // A file of no bytes is complete as soon as it begins.
  view_.ShowFileBar(total > 0 ? Percent(done, total) : 100);
  view_.ShowFileBytes(sizeText_(done / 1024) + " " + ofText_ + " " + sizeText_(total / 1024));
}

void ProgressDisplay::ShowTotal(int64_t doneKB, int64_t totalKB) {
  totalBar_ = Percent(doneKB, totalKB);
  view_.ShowTotalBar(totalBar_);
  view_.ShowTotal(sizeText_(doneKB) + " " + ofText_ + " " + sizeText_(totalKB));
}

void ProgressDisplay::ShowClock(int percent, double now) {
  double elapsed = now - startTime_;
  if (elapsed < 0) elapsed = 0;
  const auto whole = static_cast<int64_t>(elapsed);
  // Only the minutes within the hour and the seconds are shown.
  const int64_t minutes = (whole % 3600) / 60, seconds = whole % 60;
  ShowElapsed(MinutesToTimeText(minutes, seconds));
  if (percent <= 0) percent = 1;
  // At 100 or more nothing is left, so no estimate is shown; RAR can pass more than 100 when more
  // is done than was required.
  if (100 - percent > 0) {
    // Only the minutes within the hour count as elapsed here: 125 seconds at 25 give 375 seconds
    // left, which is shown as "00:06:15".
    const int64_t left = SecondsLeft(minutes * 60 + seconds, percent);
    const int64_t leftMinutes = left / 60;
    ShowEstimated(MinutesToTimeText(leftMinutes, left - leftMinutes * 60));
  }
}

void ProgressDisplay::ShowElapsed(const std::string& text) {
  // The view is written only when the text changes.
  if (text == elapsed_) return;
  elapsed_ = text;
  view_.ShowElapsed(text);
}

void ProgressDisplay::ShowEstimated(const std::string& text) {
  if (text == estimated_) return;
  estimated_ = text;
  view_.ShowEstimated(text);
}

}  // namespace qm::install
