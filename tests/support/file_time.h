// A FILETIME (100 ns since 1601, UTC) from a calendar time in UTC.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/win32/win32.h"

namespace velnor_test {

inline FILETIME fileTimeUtc(int year, int month, int day, int hour, int minute, int second,
                            int millisecond) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  const std::uint64_t unix_seconds = static_cast<std::uint64_t>(timegm(&t));
  // 100 ns intervals from 1601-01-01 to 1970-01-01.
  const std::uint64_t ticks =
      unix_seconds * 10000000ull + 116444736000000000ull + millisecond * 10000ull;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace velnor_test
