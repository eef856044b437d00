// FILETIME / SYSTEMTIME conversions and local time across a zone change.
#include <gtest/gtest.h>

#include <time.h>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/win32/win32.h"

namespace {

// Joins the two 32-bit halves into one count of 100 ns ticks since 1601-01-01 UTC.
std::uint64_t ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The DWORD cast keeps the low 32 bits and the shift gives the high ones.
FILETIME fileTime(std::uint64_t value) {
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// At 100 ns a tick, a second is 10^7 ticks and an hour is 3.6×10^10.
constexpr std::uint64_t kSecond = 10'000'000;
constexpr std::uint64_t kHour = 3600 * kSecond;

// The FILETIME of a UTC calendar time.
FILETIME utc(WORD year, WORD month, WORD day, WORD hour, WORD minute = 0, WORD second = 0,
             WORD ms = 0) {
  // wDayOfWeek is left 0 even for dates on other weekdays, and the conversion still succeeds, so
  // it ignores that field.
  SYSTEMTIME st{year, month, 0, day, hour, minute, second, ms};
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return ft;
}

// Sets TZ for its lifetime and then restores the old value, or unsets TZ if there was none. tzset
// after each change makes the C library reread TZ. The old value is copied because setenv may
// change what getenv's pointer shows.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_)
      old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

// Each instant must give its tick count and convert back to the same fields, including a day of
// week the conversion computes. For example, 1970-01-01 lies 11644473600 s after 1601, which is
// 116444736000000000 ticks.
TEST(Clock, KnownInstantsConvertBothWays) {
  struct Case {
    SYSTEMTIME st;
    std::uint64_t ticks;
  };
  const Case cases[] = {
      // year, month, day of week, day, hour, minute, second, ms
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},                            // Monday, the epoch
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},        // Thursday
      {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ULL},  // leap day, Tuesday
      {{2024, 3, 0, 31, 0, 1, 0, 0}, 133563168600000000ULL},       // Sunday
  };
  for (const auto& c : cases) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
    EXPECT_EQ(ticks(ft), c.ticks) << c.st.wYear;
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, c.st.wYear);
    EXPECT_EQ(back.wMonth, c.st.wMonth);
    EXPECT_EQ(back.wDay, c.st.wDay);
    EXPECT_EQ(back.wDayOfWeek, c.st.wDayOfWeek) << c.st.wYear;
    EXPECT_EQ(back.wHour, c.st.wHour);
    EXPECT_EQ(back.wMinute, c.st.wMinute);
    EXPECT_EQ(back.wSecond, c.st.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
  }
}

// These are refused: a year before 1601, Feb 29 in a common year, month 13, day 0, hour 24, minute
// 60, second 60, and ms 1000. A tick count with bit 63 set is outside what FileTimeToSystemTime
// takes.
TEST(Clock, InvalidCalendarFieldsAreRefused) {
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {2023, 2, 0, 29, 0, 0, 0, 0},   {2024, 13, 0, 1, 0, 0, 0, 0},
      {2024, 1, 0, 0, 0, 0, 0, 0},   {2024, 1, 0, 1, 24, 0, 0, 0},   {2024, 1, 0, 1, 0, 60, 0, 0},
      {2024, 1, 0, 1, 0, 0, 60, 0},  {2024, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const auto& st : bad) {
    FILETIME ft{};
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
  }
  FILETIME too_big = fileTime(1ULL << 63);
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&too_big, &st));
}

TEST(Clock, SystemTimeAgreesWithTheCClock) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const std::time_t now = std::time(nullptr);
  // Subtracting 11644473600 s moves from the 1601 epoch to the Unix one; the 2 s leeway allows the
  // two reads to straddle a second boundary.
  const auto seconds = static_cast<std::int64_t>(ticks(ft) / kSecond) - 11644473600LL;
  EXPECT_LE(std::llabs(seconds - now), 2);
  SYSTEMTIME st;
  GetSystemTime(&st);
  EXPECT_GE(st.wYear, 2024);
}

// The tick count must fall between two monotonic readings taken around it. Taking the difference
// in 32 bits keeps this true across a wrap: with before 2^32−1 and tick 1, the difference is 2.
TEST(Clock, TickCountIsTheMonotonicClockInMilliseconds) {
  auto monotonicMs = [] {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec / 1'000'000);
  };
  const std::uint64_t before = monotonicMs();
  const DWORD tick = GetTickCount();
  const std::uint64_t after = monotonicMs();
  // Compared modulo 2^32, as the count wraps.
  EXPECT_LE(static_cast<DWORD>(tick - static_cast<DWORD>(before)),
            static_cast<DWORD>(after - before));
}

// FileTimeToLocalFileTime adds the offset in force at that instant, so the last second before a
// change gets the old offset and the change second gets the new one.
TEST(LocalTime, OffsetIsTheZonesAtThatInstantAcrossDaylightSaving) {
  TimeZone zone("Europe/Berlin");
  struct Case {
    FILETIME utc;
    std::int64_t offset_hours;
  };
  // Berlin: CET (+1) until 2024-03-31 01:00 UTC, then CEST (+2) until
  // 2024-10-27 01:00 UTC.
  const Case cases[] = {
      {utc(2024, 1, 15, 12), 1}, {utc(2024, 3, 31, 0, 59, 59), 1},  {utc(2024, 3, 31, 1, 0, 0), 2},
      {utc(2024, 7, 1, 12), 2},  {utc(2024, 10, 27, 0, 59, 59), 2}, {utc(2024, 10, 27, 1, 0, 0), 1},
  };
  for (const auto& c : cases) {
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&c.utc, &local));
    EXPECT_EQ(static_cast<std::int64_t>(ticks(local) - ticks(c.utc)),
              c.offset_hours * static_cast<std::int64_t>(kHour));
  }
  // The split into fields shows the wall clock: 01:00 UTC in summer is 03:00.
  FILETIME after = utc(2024, 3, 31, 1, 0, 0), local;
  FileTimeToLocalFileTime(&after, &local);
  SYSTEMTIME st;
  FileTimeToSystemTime(&local, &st);
  EXPECT_EQ(st.wHour, 3);
}

TEST(LocalTime, EveryInstantAroundBothChangesHasTheZonesOffset) {
  // Walks forward through the hours around each change, then back again,
  // in steps that fall just before and after the change: each offset must
  // be what the C library gives for that instant, however the conversion
  // keeps what it learnt from the instants before.
  TimeZone zone("Europe/Berlin");
  const FILETIME changes[] = {utc(2024, 3, 31, 1), utc(2024, 10, 27, 1)};
  const std::int64_t steps_s[] = {-7200, -3600, -61, -1, 0, 1, 59, 3600, 7200};
  // The expected offset is tm_gmtoff from localtime_r for the same Unix second, scaled to ticks.
  auto check = [](std::uint64_t at) {
    FILETIME in = fileTime(at), local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&in, &local));
    // The division truncates to whole seconds before the epoch shift.
    const std::time_t seconds = static_cast<std::time_t>(at / kSecond - 11644473600ULL);
    std::tm fields{};
    localtime_r(&seconds, &fields);
    EXPECT_EQ(static_cast<std::int64_t>(ticks(local) - at),
              static_cast<std::int64_t>(fields.tm_gmtoff) * static_cast<std::int64_t>(kSecond))
        << "at unix second " << seconds;
  };
  for (const FILETIME& change : changes) {
    for (std::int64_t step : steps_s)
      check(ticks(change) + step * static_cast<std::int64_t>(kSecond));
    // Visits the same instants in reverse order.
    for (int i = sizeof steps_s / sizeof steps_s[0] - 1; i >= 0; --i)
      check(ticks(change) + steps_s[i] * static_cast<std::int64_t>(kSecond));
  }
  // A whole year in one go, and back to the first change.
  check(ticks(utc(2025, 3, 30, 0, 59, 59)));
  check(ticks(utc(2025, 3, 30, 1)));
  // Jumping back a year checks that the result does not depend on the later instants just
  // converted.
  check(ticks(utc(2024, 3, 31, 0, 59, 59)));
}

// Each inner scope sets TZ and restores it at its end. New York in January is UTC−5, so local time
// is five hours earlier than noon UTC.
TEST(LocalTime, ChangingTzTakesEffect) {
  const FILETIME noon = utc(2024, 1, 15, 12);
  FILETIME local{};
  {
    TimeZone zone("UTC");
    ASSERT_TRUE(FileTimeToLocalFileTime(&noon, &local));
    EXPECT_EQ(ticks(local), ticks(noon));
  }
  {
    TimeZone zone("America/New_York");
    ASSERT_TRUE(FileTimeToLocalFileTime(&noon, &local));
    EXPECT_EQ(ticks(noon) - ticks(local), 5 * kHour);
  }
}

}  // namespace
