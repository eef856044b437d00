// Text forms of the vcan tool: frames in the candump-like "ID#DATA" notation,
// numbers and statuses on the command line, and the watch line of a frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/vcan/vcan.h"

namespace vcantool {

// "123#11223344" (3 hex digits: 11-bit id), "12345678#00" (8 hex digits:
// 29-bit id), "123#R" (remote, length 0), "123#R5" (remote, length 5),
// "123#" (no data). Data bytes are pairs of hex digits, optionally split by
// '.'. Nothing is accepted past the end of a valid frame. A failure says what
// is wrong with the text.
velnor::Result<vcan::Frame> parseFrame(const std::string& text);

// A decimal number in [min, max] ("010" is 10, as every other program reads it).
std::optional<long long> parseNumber(const std::string& text, long long min, long long max);

// A driver status: decimal (may be negative, e.g. -13) or 0x-hex up to
// 0xFFFFFFFF (e.g. 0xBFF62008), as the 32-bit word a stand-in returns.
std::optional<std::int32_t> parseStatus(const std::string& text);

// "2026-01-05 12:00:00.123456  123  -  [3]  11 22 33": UTC time of the frame
// on the bus, identifier (3 or 8 hex digits), flags (R remote, X extended,
// E error frame, '-' none), length and data bytes.
std::string formatFrame(const vcan::Frame& frame);

}  // namespace vcantool
