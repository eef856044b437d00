// A receiver that holds a bus back, made without waiting on the clock: its
// ring is filled to the brim and the time of its last take is set in the
// segment, as its own reads would set it.
#pragma once

#include <time.h>

#include <cstdint>

#include "tests/platform/vcan/bus_fixture.h"
#include "tests/platform/vcan/raw_segment.h"

namespace vcan_test {

inline std::int64_t monotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// An hour ahead: a receiver that took frames then counts as taking them
// for the whole test.
inline constexpr std::int64_t kAnHourNs = 3600LL * 1'000'000'000LL;

// Sets the time of the last take of `receiver` in its segment. Only while
// no thread uses the bus.
inline bool setLastTake(vcan::Port& receiver, std::int64_t last_take_ns) {
  RawSegment raw(receiver.busNumber());
  if (!raw) {
    return false;
  }
  raw->slots[receiver.slot()].last_take_ns = last_take_ns;
  return true;
}

// Fills the rings of the other participants to the brim by writes of
// `filler`. False when a write did not go out.
inline bool fillRings(vcan::Port& filler) {
  for (std::uint32_t i = 0; i < vcan::kRxRingFrames; ++i) {
    if (filler.write(dataFrame(i & 0x7FF, {})) != vcan::WriteResult::kOk) {
      return false;
    }
  }
  return true;
}

}  // namespace vcan_test
