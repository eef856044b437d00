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
// A window limit lies within ±kLimitMaxMicrovolts, a delta within 0 and it.
inline constexpr std::uint16_t kUpperLimitIndex = 0x6424;
inline constexpr std::uint16_t kLowerLimitIndex = 0x6425;
inline constexpr std::uint16_t kDeltaIndex = 0x6426;
inline constexpr std::uint8_t kAllChannels = 0xFF;
inline constexpr std::int32_t kLimitMaxMicrovolts = 5000000;

// The parameters kept in EEPROM besides the ADC settings, the deltas and the
// limits. Communication (CiA 301): the transmit PDOs 1 to 3's parameters at
// kTpdoParameterIndex + PDO - 1, the life time factor and the heartbeat.
inline constexpr std::uint16_t kTpdoParameterIndex = 0x1800;
inline constexpr std::uint8_t kTpdoTypeSub = 2;
inline constexpr std::uint8_t kTpdoInhibitSub = 3;
inline constexpr std::uint8_t kTpdoTimerSub = 5;
inline constexpr std::uint16_t kLifeTimeFactorIndex = 0x100D;
inline constexpr std::uint16_t kHeartbeatIndex = 0x1017;
// Application: inputs, outputs, the DAC and the board's CAN behaviour.
inline constexpr std::uint16_t kAdcResetAlwaysIndex = 0x2120;
inline constexpr std::uint16_t kDebounceIndex = 0x2200;
inline constexpr std::uint16_t kOutputsHighIndex = 0x2300;
inline constexpr std::uint16_t kDacIndex = 0x2500;
inline constexpr std::uint8_t kDacChannelsSub = 1;  // read only
inline constexpr std::uint8_t kDacTypeSub = 2;
inline constexpr std::uint8_t kDacOptoDelaySub = 3;
inline constexpr std::uint16_t kCanSettingsIndex = 0x3200;
inline constexpr std::uint8_t kNoRemoteFramesSub = 1;
inline constexpr std::uint8_t kAutoStartSub = 2;
inline constexpr std::uint8_t kBusOffRetriesSub = 3;
inline constexpr std::uint16_t kDigitalInterruptIndex = 0x6005;
inline constexpr std::uint16_t kInterruptMaskIndex = 0x6006;
inline constexpr std::uint16_t kFilterMaskIndex = 0x6208;
// Low and high byte of the two masks.
inline constexpr std::uint8_t kMaskLowSub = 1;
inline constexpr std::uint8_t kMaskHighSub = 2;

// Calibration constants, one object per range code (2B00h..2B05h), the
// objects that erase them (2C00h..2C05h) and the guard written before each.
inline constexpr std::uint16_t kCalibrationIndex = 0x2B00;
inline constexpr std::uint16_t kEraseIndex = 0x2C00;
inline constexpr std::uint16_t kGuardIndex = 0x2D00;

}  // namespace velnor::daxo_od
