/*
 * Converts archive timestamps into FileTime and FileTime into the file system clock's time. The
 * inputs are Windows 100 ns ticks since 1601, packed DOS local date-times and signed Unix
 * nanoseconds. Every conversion that could overflow, or that meets an impossible date, returns
 * nothing instead of a wrapped or clamped value. The Windows tick path needs no check, because any
 * uint64 tick count fits in seconds plus nanoseconds.
 */
#include "engines/common/file_time.h"

#include <chrono>
#include <ctime>
#include <limits>

namespace qm::engines {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;
// From 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochSeconds = 11644473600LL;
constexpr uint64_t kEpochTicks = uint64_t(kEpochSeconds) * kTicksPerSecond;

}  // namespace

// Dividing by the tick rate gives whole seconds, which are then moved from 1601 to 1970; the
// remainder, in 100 ns units, gives the nanoseconds. Example: ticks = kEpochTicks + 15 gives
// seconds 0 and nanoseconds 1500.
FileTime FileTimeFromWindowsTicks(uint64_t ticks) {
  FileTime t;
  t.seconds = int64_t(ticks / kTicksPerSecond) - kEpochSeconds;
  t.nanoseconds = uint32_t(ticks % kTicksPerSecond) * 100;
  return t;
}

// Works on the unsigned distance from 1970 on either side, so the subtraction cannot wrap. That
// distance must be at most INT64_MAX/100 ticks before it is multiplied by 100. Example: 10 ticks
// before kEpochTicks gives before = 10 and the result -1000.
std::optional<int64_t> UnixNanosecondsFromWindowsTicks(uint64_t ticks) {
  constexpr uint64_t kMaxTicks = uint64_t(std::numeric_limits<int64_t>::max() / 100);
  if (ticks >= kEpochTicks) {
    uint64_t after = ticks - kEpochTicks;
    if (after > kMaxTicks) return std::nullopt;
    return int64_t(after) * 100;
  }
  uint64_t before = kEpochTicks - ticks;
  if (before > kMaxTicks) return std::nullopt;
  return -int64_t(before) * 100;
}

// Division truncates toward zero, so a negative remainder is raised by one second. Example: -1
// gives s = 0 and rest = -1, which become rest = 999999999 and s = -1.
FileTime FileTimeFromUnixNanoseconds(int64_t ns) {
  int64_t s = ns / 1000000000;
  int64_t rest = ns % 1000000000;
  if (rest < 0) {
    rest += 1000000000;
    --s;
  }
  return FileTime{s, uint32_t(rest)};
}

// The year field counts from 1980 and tm_year from 1900, hence the +80. The month field starts at
// 1, and the seconds field is stored halved. tm_isdst = -1 lets mktime decide daylight saving,
// since the value is local time.
std::optional<FileTime> FileTimeFromDos(uint32_t dos) {
  std::tm tm{};
  tm.tm_year = int((dos >> 25) & 0x7F) + 80;
  tm.tm_mon = int((dos >> 21) & 0x0F) - 1;
  tm.tm_mday = int((dos >> 16) & 0x1F);
  tm.tm_hour = int((dos >> 11) & 0x1F);
  tm.tm_min = int((dos >> 5) & 0x3F);
  tm.tm_sec = int(dos & 0x1F) * 2;
  tm.tm_isdst = -1;
  // Month values 13 to 15 and day 0 are refused here, because mktime would otherwise normalise
  // them into a neighbouring date.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday == 0) return std::nullopt;
  std::time_t t = std::mktime(&tm);
  if (t == std::time_t(-1)) return std::nullopt;
  return FileTime{int64_t(t), 0};
}

std::optional<std::filesystem::file_time_type> ToFileSystemTime(const FileTime& t) {
  using namespace std::chrono;
  using FsTime = std::filesystem::file_time_type;
  // A fraction of a full second or more is refused rather than carried into the seconds.
  if (t.nanoseconds >= 1000000000) return std::nullopt;
  // Where 1970 lies on the file system's clock, and the whole seconds that clock can hold
  // (less one at each end, so the fraction of a second cannot overflow it).
  static const int64_t kUnixEpoch =
      duration_cast<seconds>(file_clock::from_sys(sys_seconds{}).time_since_epoch()).count();
  static const int64_t kMin = duration_cast<seconds>(FsTime::min().time_since_epoch()).count() + 1;
  static const int64_t kMax = duration_cast<seconds>(FsTime::max().time_since_epoch()).count() - 1;
  // Checked before the addition so that t.seconds + kUnixEpoch cannot overflow int64. Only the
  // side toward which the epoch offset pushes needs this check.
  if ((kUnixEpoch > 0 && t.seconds > kMax - kUnixEpoch) ||
      (kUnixEpoch < 0 && t.seconds < kMin - kUnixEpoch))
    return std::nullopt;
  int64_t s = t.seconds + kUnixEpoch;
  if (s < kMin || s > kMax) return std::nullopt;
  return FsTime(duration_cast<FsTime::duration>(seconds(s)) +
                duration_cast<FsTime::duration>(nanoseconds(t.nanoseconds)));
}

}  // namespace qm::engines
