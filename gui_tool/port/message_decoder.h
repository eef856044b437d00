// The message decoder: a frame as the lines of the "CANopen" and "DAXO"
// display formats. Pure: the lines depend only on the frame, its kind, the
// format and the time prefix; they are written into the caller's buffers.
#pragma once

#include <cstddef>

#include "gui_tool/port/can_message.h"
#include "gui_tool/port/port_types.h"

constexpr std::size_t kFrameLineSize = 200;  // terminator included
constexpr std::size_t kDetailLineSize = 84;  // terminator included

// Writes the frame line and, for SDO frames of some command classes, the
// detail line. format must be DISPLAY_CANOPEN or DISPLAY_DAXO. Returns the
// number of lines written: 0 for a function code without a line (680h,
// 780h), 1 or 2. Reads only the record's 8 data bytes, whatever its length.
int decodeFrame(const CCanMessage& msg, LineKind kind, int format, const char* timePrefix,
                char (&frameLine)[kFrameLineSize], char (&detailLine)[kDetailLineSize]);
