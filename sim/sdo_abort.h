// SDO abort codes (CiA 301) that the simulated board answers with.
#pragma once

#include <cstdint>

namespace daxo {

// CiA 301: toggle bit not alternated.
constexpr std::uint32_t kAbortToggle = 0x05030000;
// CiA 301: client/server command specifier not valid or unknown.
constexpr std::uint32_t kAbortCommand = 0x05040001;
// CiA 301: unsupported access to an object.
constexpr std::uint32_t kAbortUnsupported = 0x06010000;
// CiA 301: attempt to read a write-only object.
constexpr std::uint32_t kAbortWriteOnly = 0x06010001;
// CiA 301: attempt to write a read-only object.
constexpr std::uint32_t kAbortReadOnly = 0x06010002;
// CiA 301: object does not exist in the object dictionary.
constexpr std::uint32_t kAbortNoObject = 0x06020000;
// CiA 301: data type does not match, length of service parameter does not match.
constexpr std::uint32_t kAbortLength = 0x06070010;
// CiA 301: length of service parameter too high.
constexpr std::uint32_t kAbortLengthHigh = 0x06070012;
// CiA 301: length of service parameter too low.
constexpr std::uint32_t kAbortLengthLow = 0x06070013;
// CiA 301: sub-index does not exist.
constexpr std::uint32_t kAbortNoSubIndex = 0x06090011;
// CiA 301: value range of parameter exceeded (download only).
constexpr std::uint32_t kAbortValueRange = 0x06090030;
// CiA 301: general error.
constexpr std::uint32_t kAbortGeneral = 0x08000000;
// CiA 301: data cannot be transferred or stored to the application.
constexpr std::uint32_t kAbortCannotStore = 0x08000020;
// CiA 301: data cannot be transferred or stored because of the present device state.
constexpr std::uint32_t kAbortDeviceState = 0x08000022;

}  // namespace daxo
