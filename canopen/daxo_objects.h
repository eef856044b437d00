// The DAXO board's objects that the tools and the simulated board both use:
// where each lives in the object dictionary and what a write to the store
// and restore objects must carry.
#pragma once

#include <cstdint>

#include "canopen/bytes.h"

namespace velnor::daxo_od {

// Store parameters in EEPROM (1010h) and restore their defaults (1011h).
// A write takes effect only with its four-character signature.
inline constexpr std::uint16_t kStoreIndex = 0x1010;
inline constexpr std::uint16_t kRestoreIndex = 0x1011;
inline constexpr std::uint8_t kSaveWord[4] = {'s', 'a', 'v', 'e'};
inline constexpr std::uint8_t kLoadWord[4] = {'l', 'o', 'a', 'd'};
inline constexpr std::uint32_t kSaveSignature = canopen::getU32(kSaveWord);
inline constexpr std::uint32_t kLoadSignature = canopen::getU32(kLoadWord);
// The parameter groups, as sub-indices of 1010h (1011h knows the first three).
inline constexpr std::uint8_t kGroupAll = 1;
inline constexpr std::uint8_t kGroupCommunication = 2;
inline constexpr std::uint8_t kGroupApplication = 3;
inline constexpr std::uint8_t kGroupDeltas = 4;
inline constexpr std::uint8_t kGroupLimits = 5;

// Firmware version text (sub 0) and its minor digits (sub 1); serial number.
inline constexpr std::uint16_t kVersionIndex = 0x100A;
inline constexpr std::uint16_t kSerialIndex = 0x3100;

// The ADC settings, one byte each.
inline constexpr std::uint16_t kAdcIndex = 0x2100;
inline constexpr std::uint8_t kAdcChannelsSub = 1;
inline constexpr std::uint8_t kAdcRateSub = 2;
inline constexpr std::uint8_t kAdcRangeSub = 3;
inline constexpr std::uint8_t kAdcModeSub = 4;
inline constexpr std::uint8_t kAdcOptoDelaySub = 0x15;

// Flags (first data byte not 0) and the window's exceed counter.
inline constexpr std::uint16_t kDeltaModeIndex = 0x2130;
inline constexpr std::uint16_t kWindowModeIndex = 0x2140;
inline constexpr std::uint16_t kExceedCounterIndex = 0x2150;
inline constexpr std::uint16_t kAnalogInterruptIndex = 0x6423;

// Per channel at sub-index channel + 1; a write to kAllChannels sets all.
inline constexpr std::uint16_t kUpperLimitIndex = 0x6424;
inline constexpr std::uint16_t kLowerLimitIndex = 0x6425;
inline constexpr std::uint16_t kDeltaIndex = 0x6426;
inline constexpr std::uint8_t kAllChannels = 0xFF;

// Calibration constants, one object per range code (2B00h..2B05h), the
// objects that erase them (2C00h..2C05h) and the guard written before each.
inline constexpr std::uint16_t kCalibrationIndex = 0x2B00;
inline constexpr std::uint16_t kEraseIndex = 0x2C00;
inline constexpr std::uint16_t kGuardIndex = 0x2D00;

}  // namespace velnor::daxo_od
