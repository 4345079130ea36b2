// Modification times as archives store them, turned into one form with every step checked:
// a stored value that no file can carry is dropped, as if the archive had given no time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qm::engines {

// Seconds since 1970-01-01 00:00 UTC and the part of a second.
struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;  // below 1,000,000,000

  bool operator==(const FileTime&) const = default;
};

// From 100 ns ticks since 1601-01-01 UTC (Windows, NTFS). Every value fits.
FileTime FileTimeFromWindowsTicks(uint64_t ticks);

// Nanoseconds since 1970 in a signed 64-bit number (years 1677 to 2262), from 100 ns ticks
// since 1601; nothing for a value outside that range.
std::optional<int64_t> UnixNanosecondsFromWindowsTicks(uint64_t ticks);

FileTime FileTimeFromUnixNanoseconds(int64_t ns);

// From a DOS date and time (date in the high 16 bits), which is local time. Nothing for a
// date that does not exist (month 0, day 0) or that the system cannot convert.
std::optional<FileTime> FileTimeFromDos(uint32_t dosDateTime);

// The time as the file system's clock holds it; nothing when that clock cannot represent it
// (its range is narrower than the formats': with the GNU library about 1882 to 2466).
std::optional<std::filesystem::file_time_type> ToFileSystemTime(const FileTime& t);

}  // namespace qm::engines
