// The clock: FILETIME (100 ns since 1601-01-01 UTC), SYSTEMTIME fields, and
// local time from the zone's rules (TZ honoured) at the instant converted;
// each thread keeps the offset until the zone's next change.
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/win32/win32.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMillisecond = 10'000;
constexpr std::int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;
// Days from 0000-03-01 (proleptic Gregorian) to 1601-01-01.
constexpr std::int64_t kDaysTo1601 = 584'694;

std::uint64_t toTicks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME fromTicks(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Days since 0000-03-01 of a civil date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = year / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era;
}

void civilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
  const std::int64_t era = days / 146097;
  const unsigned day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned mp = (5 * day_of_year + 2) / 153;
  *day = day_of_year - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<std::int64_t>(year_of_era) + era * 400 + (*month <= 2);
}

bool isLeap(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

std::uint64_t nowTicks() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec + kUnixEpochSeconds) * kTicksPerSecond +
         static_cast<std::uint64_t>(now.tv_nsec / 100);
}

// The zone's offset from UTC (seconds east) at a Unix second, or nothing.
std::optional<long> offsetFromLibrary(std::int64_t unix_seconds) {
  const time_t seconds = static_cast<time_t>(unix_seconds);
  tm fields;
  if (localtime_r(&seconds, &fields) == nullptr)
    return std::nullopt;
  return fields.tm_gmtoff;
}

// What a thread knows of the zone: its offset holds from `from` up to (not
// including) `until`, the zone's next change or a year on when none comes
// sooner. Asking the C library for every conversion is slow (it takes a
// lock and reads the zone's rules), and frames come by the thousand.
struct ZoneSpan {
  bool known = false;
  std::string tz;  // TZ when it was learnt ("\x01" when TZ was not set)
  std::int64_t from = 0;
  std::int64_t until = 0;
  long offset = 0;
};

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr int kSearchDays = 366;

// Learns the span around `unix_seconds`: steps a day at a time to the first
// day with another offset (zones change at most once a day), then halves
// that day down to the second of the change.
bool learnSpan(ZoneSpan& span, std::int64_t unix_seconds, const char* tz) {
  tzset();
  const std::optional<long> offset = offsetFromLibrary(unix_seconds);
  if (!offset)
    return false;
  std::int64_t same = unix_seconds;
  std::int64_t other = unix_seconds + kSearchDays * kSecondsPerDay;
  bool changes = false;
  for (int day = 1; day <= kSearchDays; ++day) {
    const std::int64_t probe = unix_seconds + day * kSecondsPerDay;
    const std::optional<long> at = offsetFromLibrary(probe);
    if (!at || *at != *offset) {
      other = probe;
      changes = true;
      break;
    }
    same = probe;
  }
  if (changes) {
    while (other - same > 1) {
      const std::int64_t middle = same + (other - same) / 2;
      const std::optional<long> at = offsetFromLibrary(middle);
      (at && *at == *offset ? same : other) = middle;
    }
  }
  span.known = true;
  span.tz = tz != nullptr ? tz : "\x01";
  span.from = unix_seconds;
  span.until = other;
  span.offset = *offset;
  return true;
}

// The zone's offset at a Unix second: from the thread's span while the time
// lies in it and TZ is what it was, else learnt afresh.
std::optional<long> zoneOffsetAt(std::int64_t unix_seconds) {
  thread_local ZoneSpan span;
  const char* tz = std::getenv("TZ");
  const bool same_zone = tz != nullptr ? span.tz == tz : span.tz == "\x01";
  if (!span.known || !same_zone || unix_seconds < span.from || unix_seconds >= span.until) {
    if (!learnSpan(span, unix_seconds, tz)) {
      span.known = false;
      return std::nullopt;
    }
  }
  return span.offset;
}

}  // namespace

void GetSystemTimeAsFileTime(LPFILETIME time) {
  *time = fromTicks(nowTicks());
}

void GetSystemTime(LPSYSTEMTIME time) {
  FILETIME now = fromTicks(nowTicks());
  FileTimeToSystemTime(&now, time);
}

void GetLocalTime(LPSYSTEMTIME time) {
  FILETIME now = fromTicks(nowTicks());
  FILETIME local;
  if (!FileTimeToLocalFileTime(&now, &local))
    local = now;
  FileTimeToSystemTime(&local, time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME file_time) {
  if (st == nullptr || file_time == nullptr || st->wYear < 1601 || st->wYear > 30827 ||
      st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > daysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The day of the week is ignored, as on Windows.
  const std::int64_t days = daysFromCivil(st->wYear, st->wMonth, st->wDay) - kDaysTo1601;
  const std::int64_t ticks = days * kTicksPerDay +
                             ((st->wHour * 60 + st->wMinute) * 60 + st->wSecond) * kTicksPerSecond +
                             st->wMilliseconds * kTicksPerMillisecond;
  *file_time = fromTicks(static_cast<std::uint64_t>(ticks));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME st) {
  if (file_time == nullptr || st == nullptr || toTicks(*file_time) >= (1ULL << 63)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t ticks = static_cast<std::int64_t>(toTicks(*file_time));
  const std::int64_t days = ticks / kTicksPerDay;
  std::int64_t rest = ticks % kTicksPerDay;
  std::int64_t year;
  unsigned month, day;
  civilFromDays(days + kDaysTo1601, &year, &month, &day);
  st->wYear = static_cast<WORD>(year);
  st->wMonth = static_cast<WORD>(month);
  st->wDay = static_cast<WORD>(day);
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  st->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
  rest %= 60 * kTicksPerSecond;
  st->wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  st->wMilliseconds = static_cast<WORD>(rest % kTicksPerSecond / kTicksPerMillisecond);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
  if (utc == nullptr || local == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (toTicks(*utc) >= (1ULL << 63)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t ticks = static_cast<std::int64_t>(toTicks(*utc));
  const std::int64_t unix_seconds = ticks / kTicksPerSecond - kUnixEpochSeconds;
  const std::optional<long> offset = zoneOffsetAt(unix_seconds);
  if (!offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t shifted = ticks + static_cast<std::int64_t>(*offset) * kTicksPerSecond;
  if (shifted < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *local = fromTicks(static_cast<std::uint64_t>(shifted));
  return TRUE;
}

DWORD GetTickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<DWORD>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                            static_cast<std::uint64_t>(now.tv_nsec / 1'000'000));
}
