// Little-endian reading and writing of CANopen data bytes: SDO indices,
// sizes and values, PDO and emergency payloads all put the low byte first.
#pragma once

#include <cstdint>

namespace velnor::canopen {

constexpr std::uint16_t getU16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

constexpr std::uint32_t getU32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The first `count` bytes (at most 4), low byte first.
constexpr std::uint32_t getLe(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  }
  return value;
}

constexpr std::int32_t getI32(const std::uint8_t* bytes) {
  return static_cast<std::int32_t>(getU32(bytes));
}

// The low `count` bytes (at most 4) of value, low byte first.
constexpr void putLe(std::uint8_t* bytes, std::uint32_t value, int count = 4) {
  for (int i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

constexpr void putU16(std::uint8_t* bytes, std::uint16_t value) {
  putLe(bytes, value, 2);
}

constexpr void putU32(std::uint8_t* bytes, std::uint32_t value) {
  putLe(bytes, value, 4);
}

}  // namespace velnor::canopen
