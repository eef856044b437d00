// One received frame as the sink copies it from a FireOnChange event.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

struct ReceivedMessage {
  FILETIME timestamp;    // UTC, as the event carried it
  std::int32_t cobID;    // the event's 16-bit identifier, sign-extended
  std::uint8_t rtr;      // bit 0 of the event's flag: 1 = remote frame
  std::uint8_t len;      // the event's length, as reported (may exceed 8)
  std::uint8_t data[8];  // all eight bytes, whatever len says
};
