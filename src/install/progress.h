// Texts and rules of the progress display that need no window.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace qm::install
