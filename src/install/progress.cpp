#include "install/progress.h"

#include <algorithm>

#include "install/installation.h"

namespace qm::install {

namespace {

std::string TwoDigits(int64_t n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace

std::string SecondsToTimeText(int64_t s) {
  if (s < 0) s = 0;
  return TwoDigits(s / 3600) + ":" + TwoDigits((s % 3600) / 60) + ":" + TwoDigits(s % 60);
}

std::string MinutesToTimeText(int64_t minutes, int64_t seconds) {
  return "00:" + TwoDigits(minutes) + ":" + TwoDigits(seconds);
}

int Percent(int64_t done, int64_t total) {
  if (total <= 0 || done <= 0) return 0;
  // Large sizes: divide first rather than overflow the product.
  int64_t p = done > INT64_MAX / 100 ? done / (total / 100 + 1) : done * 100 / total;
  return static_cast<int>(std::clamp<int64_t>(p, 0, 100));
}

int64_t SecondsLeft(int64_t elapsed, int percent) {
  return elapsed * 100 / percent - elapsed;
}

void Installation::ShowProgressCurrent(int64_t done, int64_t total) {
  ProgressView& v = *views_.progress;
  // A file of no bytes is complete as soon as it begins.
  v.SetCurrentBar(total > 0 ? Percent(done, total) : 100);
  const catalogue::TLanguageQMBasic& t = cat_.LanguageTexts;
  v.SetBytesText(SizeText(done / 1024) + " " + t.XOFY + " " + SizeText(total / 1024));
}

void Installation::ShowProgressTotal(int64_t done, int64_t total) {
  ProgressView& v = *views_.progress;
  v.SetTotalBar(Percent(done, total));
  const catalogue::TLanguageQMBasic& t = cat_.LanguageTexts;
  v.SetTotalText(SizeText(done) + " " + t.XOFY + " " + SizeText(total));
}

void Installation::ShowClockTimes(int percent) {
  ProgressView& v = *views_.progress;
  double elapsed = clock_() - state_.StartTime;
  if (elapsed < 0) elapsed = 0;
  const int64_t whole = static_cast<int64_t>(elapsed);
  // Only the minutes within the hour and the seconds are shown.
  const int64_t minutes = (whole % 3600) / 60, seconds = whole % 60;
  std::string text = MinutesToTimeText(minutes, seconds);
  if (v.ElapsedText() != text) v.SetElapsedText(text);
  if (percent <= 0) percent = 1;
  if (100 - percent > 0) {
    const int64_t left = SecondsLeft(minutes * 60 + seconds, percent);
    const int64_t leftMinutes = left / 60;
    text = MinutesToTimeText(leftMinutes, left - leftMinutes * 60);
    if (v.EstimatedText() != text) v.SetEstimatedText(text);
  }
}

void Installation::AceShowProgress(int64_t totalSize, int64_t totalProcessed, int64_t fileSize,
                                   int64_t fileProcessed) {
  Pump();
  state_.TotalDone = totalProcessed;
  // Without a size in the catalogue the archive's own total stands in, as the ZIP engine's does.
  if (state_.RequiredKB <= 0 && totalSize > 0) state_.RequiredKB = totalSize / 1024;
  int percent = 50;
  if (totalSize > 0) {
    const int64_t totalKB = totalSize / 1024;
    percent =
        totalKB > 0
            ? static_cast<int>(
                  std::min<int64_t>((totalProcessed / 1024) * 100 / totalKB, INT32_MAX))
            : static_cast<int>(std::min<int64_t>(totalProcessed * 100 / totalSize, INT32_MAX));
    if (percent == 0) percent = 1;
  }
  ShowClockTimes(percent);
  ShowProgressCurrent(fileProcessed, fileSize);
  ShowProgressTotal(state_.TotalDone / 1024, state_.RequiredKB);
  Pump();
}

}  // namespace qm::install
