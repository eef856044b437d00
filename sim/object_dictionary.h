// The board's object dictionary: every object the simulated DAXO board
// serves, with its type, access, value range, default and the parameter
// group that store (1010h) and restore (1011h) act on. Values live in the
// node; this table only describes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "canopen/daxo_objects.h"

namespace daxo {

enum class DataType : std::uint8_t { U8, U16, U32, I32, Text };
enum class Access : std::uint8_t { ReadOnly, ReadWrite, WriteOnly };

// Parameter groups (bit set). Store sub-indices 1..5 and restore 1..3 name
// unions of these; kCalibration goes to EEPROM on every write instead.
enum Group : std::uint8_t {
  kVolatile = 0,
  kComm = 1,
  kApp = 2,
  kDelta = 4,
  kLimits = 8,
  kCalibration = 16,
};

// What a successful write does beyond storing the value.
enum class Action : std::uint8_t {
  None,
  Store,        // 1010h sub 1..5: the "save" signature stores a group
  Restore,      // 1011h sub 1..3: the "load" signature restores defaults
  Recalibrate,  // 2110h: ADC reset and calibrate
  Guard,        // 2D00h: arms the next calibration write or erase
  Calibration,  // 2B00h..2B05h sub 1..4: guarded, written to EEPROM at once
  Erase,        // 2C00h..2C05h: guarded erase of one range's constants
  WriteAll,     // 6424h/6425h/6426h sub FFh: the same value to all 64 channels
  Heartbeat,    // 1017h: restarts the heartbeat timer
};

struct ObjectEntry {
  std::uint16_t index;
  std::uint8_t sub;
  DataType type;
  Access access;
  std::int64_t min;
  std::int64_t max;
  std::int64_t def;
  std::uint8_t group;
  Action action;
};

constexpr std::uint32_t keyOf(std::uint16_t index, std::uint8_t sub) {
  return static_cast<std::uint32_t>(index) << 8 | sub;
}

// Bytes that a value of the type takes on the bus; 0 for text.
std::size_t sizeOf(DataType type);

// Board constants (CiA 301 identity and the calibration protection bytes).
constexpr std::uint32_t kDeviceType = 0x000F0191;
constexpr std::uint32_t kVendorId = 0x0000DA70;
constexpr std::uint32_t kProductCode = 0x00000064;
constexpr std::uint32_t kRevision = 0x00010042;
using velnor::daxo_od::kLoadSignature;
using velnor::daxo_od::kSaveSignature;
constexpr std::uint8_t kGuardByte = 0xA5;
constexpr std::uint8_t kEraseByte = 0x5A;
constexpr int kChannelCount = 64;
constexpr std::int64_t kLimitMax = velnor::daxo_od::kLimitMaxMicrovolts;
using velnor::daxo_od::kAdcIndex;
using velnor::daxo_od::kAnalogInterruptIndex;
using velnor::daxo_od::kCalibrationIndex;  // ..0x2B05, one per range code
using velnor::daxo_od::kDeltaIndex;
using velnor::daxo_od::kDeltaModeIndex;
using velnor::daxo_od::kEraseIndex;  // ..0x2C05
using velnor::daxo_od::kExceedCounterIndex;
using velnor::daxo_od::kGuardIndex;
using velnor::daxo_od::kHeartbeatIndex;
using velnor::daxo_od::kLowerLimitIndex;
using velnor::daxo_od::kRestoreIndex;
using velnor::daxo_od::kSerialIndex;
using velnor::daxo_od::kStoreIndex;
using velnor::daxo_od::kUpperLimitIndex;
using velnor::daxo_od::kVersionIndex;
using velnor::daxo_od::kWindowModeIndex;

// Erased EEPROM cells read as all ones.
constexpr std::int64_t kErasedConstant = -1;

class ObjectDictionary {
 public:
  // The dictionary of the board with this node id (COB-IDs and serial
  // number depend on it).
  explicit ObjectDictionary(std::uint8_t nodeId);

  // The entry of index/sub, or null.
  const ObjectEntry* find(std::uint16_t index, std::uint8_t sub) const;
  bool hasIndex(std::uint16_t index) const;

  const std::vector<ObjectEntry>& entries() const { return entries_; }
  // Position of an entry of this dictionary in entries().
  std::size_t positionOf(const ObjectEntry* entry) const {
    return static_cast<std::size_t>(entry - entries_.data());
  }

 private:
  std::vector<ObjectEntry> entries_;  // sorted by keyOf(index, sub)
};

}  // namespace daxo
