/*
 * Builds one node's object dictionary as a vector of entries and answers lookups by binary search.
 * The constructor adds every entry through Builder in any order, then sorts by key. find and
 * hasIndex rely on that order, and positionOf's positions are what the node uses to index its
 * value slots. Each entry carries its type, access, range, default, parameter group and the action
 * a write triggers. The node id enters only the serial number and the PDO COB-IDs.
 */
#include "sim/object_dictionary.h"

#include <algorithm>
#include <limits>

#include "canopen/identifiers.h"

namespace daxo {

namespace {

namespace od = velnor::daxo_od;

// Range limits for the types; I32 limits are the int32_t ones, so a decoded value can never fall
// outside them.
constexpr std::int64_t kU8Max = 0xFF;
constexpr std::int64_t kU16Max = 0xFFFF;
constexpr std::int64_t kU32Max = 0xFFFFFFFF;
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

// Factory calibration constants of objects 2B00h..2B05h: gain and offset registers of
// the converter, as a board leaves production.
constexpr std::int64_t kFactoryCalibration[6][4] = {
    {8388608, -1250, 4194304, 12}, {8390112, -980, 4195011, 9},   {8392231, -2210, 4196420, 15},
    {8386011, 340, 4193002, -4},   {8384950, 1275, 4192478, -11}, {8385473, 811, 4192740, -7},
};

// Appends entries with defaulted group and action; the final sort makes the order of calls
// irrelevant.
class Builder {
 public:
  explicit Builder(std::vector<ObjectEntry>& out) : out_(out) {}

  void add(std::uint16_t index, std::uint8_t sub, DataType type, Access access, std::int64_t min,
           std::int64_t max, std::int64_t def, std::uint8_t group = kVolatile,
           Action action = Action::None) {
    out_.push_back({index, sub, type, access, min, max, def, group, action});
  }
  // Read-only with min, max and default all equal, so setValue can only rewrite the same value.
  void constant(std::uint16_t index, std::uint8_t sub, DataType type, std::int64_t value) {
    add(index, sub, type, Access::ReadOnly, value, value, value);
  }
  // Holds no value: the node answers reads of these entries from its text table.
  void text(std::uint16_t index, std::uint8_t sub) {
    add(index, sub, DataType::Text, Access::ReadOnly, 0, 0, 0);
  }
  // Read-write U8 with a lower bound of 0 and a caller-set upper bound.
  void u8(std::uint16_t index, std::uint8_t sub, std::int64_t max, std::int64_t def,
          std::uint8_t group) {
    add(index, sub, DataType::U8, Access::ReadWrite, 0, max, def, group);
  }

 private:
  std::vector<ObjectEntry>& out_;
};

}  // namespace

// Bytes a value takes on the bus; Text has no fixed size and gives 0.
std::size_t sizeOf(DataType type) {
  switch (type) {
    case DataType::U8:
      return 1;
    case DataType::U16:
      return 2;
    case DataType::U32:
    case DataType::I32:
      return 4;
    case DataType::Text:
      return 0;
  }
  return 0;
}

// Only the builder calls are made here; each object's behaviour on write comes from its Action,
// handled by the node.
ObjectDictionary::ObjectDictionary(std::uint8_t nodeId) {
  Builder b(entries_);
  using enum DataType;
  const Access rw = Access::ReadWrite;
  const Access wo = Access::WriteOnly;

  // Communication profile area.
  b.constant(velnor::canopen::kDeviceTypeIndex, 0, U32, kDeviceType);
  // Read-only to SDO but not a constant: its full U8 range lets the node set it.
  b.add(0x1001, 0, U8, Access::ReadOnly, 0, kU8Max, 0);  // error register, kept by the node
  b.constant(0x1002, 0, U32, 0);                         // manufacturer status register
  b.text(0x1008, 0);                                     // device name
  b.text(0x1009, 0);                                     // hardware version
  b.text(kVersionIndex, 0);                              // software version
  b.text(kVersionIndex, 1);                              // its minor digits
  b.add(0x100C, 0, U16, rw, 0, kU16Max, 0, kComm);       // guard time, ms
  b.u8(od::kLifeTimeFactorIndex, 0, kU8Max, 0, kComm);   // life time factor
  b.constant(kStoreIndex, 0, U8, 5);
  for (std::uint8_t sub = 1; sub <= 5; ++sub) {
    // Reads 1: the board stores on command only.
    b.add(kStoreIndex, sub, U32, rw, 0, kU32Max, 1, kVolatile, Action::Store);
  }
  b.constant(kRestoreIndex, 0, U8, 3);
  for (std::uint8_t sub = 1; sub <= 3; ++sub) {
    b.add(kRestoreIndex, sub, U32, rw, 0, kU32Max, 1, kVolatile, Action::Restore);
  }
  b.add(kHeartbeatIndex, 0, U16, rw, 0, kU16Max, 0, kComm, Action::Heartbeat);
  b.constant(0x1018, 0, U8, 4);
  b.constant(0x1018, 1, U32, kVendorId);
  b.constant(0x1018, 2, U32, kProductCode);
  b.constant(0x1018, 3, U32, kRevision);
  // Node 5 gives 4705.
  b.constant(0x1018, 4, U32, 4700 + nodeId);
  // Transmit PDOs: 1 (not produced, marked invalid), 2 counts, 3 voltage.
  namespace co = velnor::canopen;
  // Bit 31 of TPDO1's COB-ID marks it invalid. TPDO2 and TPDO3 use their base plus the node id, so
  // node 3 gives kTpdo2Base+3. Transmission type 1 is synchronous on every SYNC and 255 is
  // event-driven.
  const std::int64_t cobIds[3] = {0x80000000 | (co::kTpdo1Base + nodeId), co::kTpdo2Base + nodeId,
                                  co::kTpdo3Base + nodeId};
  const std::int64_t types[3] = {255, 1, 1};
  for (std::uint16_t p = 0; p < 3; ++p) {
    const std::uint16_t index = static_cast<std::uint16_t>(od::kTpdoParameterIndex + p);
    b.constant(index, 0, U8, 5);
    b.constant(index, 1, U32, cobIds[p]);
    b.u8(index, od::kTpdoTypeSub, kU8Max, types[p], kComm);            // transmission type
    b.add(index, od::kTpdoInhibitSub, U16, rw, 0, kU16Max, 0, kComm);  // inhibit time, 100 µs
    b.add(index, od::kTpdoTimerSub, U16, rw, 0, kU16Max, 0, kComm);    // event timer, ms
  }

  // Manufacturer area.
  b.constant(kAdcIndex, 0, U8, 0x15);
  // At most kChannelCount inputs, 8 by default.
  b.u8(kAdcIndex, velnor::daxo_od::kAdcChannelsSub, kChannelCount, 8,
       kApp);                                                  // number of ADC channels
  b.u8(kAdcIndex, velnor::daxo_od::kAdcRateSub, 7, 2, kApp);   // conversion rate code
  b.u8(kAdcIndex, velnor::daxo_od::kAdcRangeSub, 5, 4, kApp);  // range code
  b.u8(kAdcIndex, velnor::daxo_od::kAdcModeSub, 1, 0, kApp);   // mode: 0 bipolar, 1 unipolar
  b.u8(kAdcIndex, velnor::daxo_od::kAdcOptoDelaySub, kU8Max, 0, kApp);  // opto-coupler delay
  b.add(0x2110, 0, U8, wo, 0, kU8Max, 0, kVolatile, Action::Recalibrate);
  b.u8(od::kAdcResetAlwaysIndex, 0, 1, 0, kApp);       // ADC reset/calibrate always
  b.u8(kDeltaModeIndex, 0, 1, 0, kApp);                // delta change mode
  b.u8(kWindowModeIndex, 0, 1, 0, kApp);               // window mode
  b.u8(kExceedCounterIndex, 0, kU8Max, 0, kVolatile);  // exceed counter
  b.u8(od::kDebounceIndex, 0, kU8Max, 10, kApp);       // digital input debounce timer
  b.u8(od::kOutputsHighIndex, 0, 1, 0, kApp);          // digital outputs start high
  b.constant(od::kDacIndex, 0, U8, 3);
  b.constant(od::kDacIndex, od::kDacChannelsSub, U8, 4);       // number of DAC channels
  b.u8(od::kDacIndex, od::kDacTypeSub, 1, 0, kApp);            // DAC type
  b.u8(od::kDacIndex, od::kDacOptoDelaySub, kU8Max, 0, kApp);  // DAC opto-coupler delay
  // One constants object and one erase object per input range; 2C0xh erases 2B0xh.
  for (std::uint16_t i = 0; i < 6; ++i) {
    const std::uint16_t index = static_cast<std::uint16_t>(kCalibrationIndex + i);
    b.constant(index, 0, U8, 4);
    for (std::uint8_t n = 1; n <= 4; ++n) {
      b.add(index, n, I32, rw, kI32Min, kI32Max, kFactoryCalibration[i][n - 1], kCalibration,
            Action::Calibration);
    }
    b.add(static_cast<std::uint16_t>(kEraseIndex + i), 0, U8, wo, 0, kU8Max, 0, kVolatile,
          Action::Erase);
  }
  // Write-only: the value written arms the guard and is never read back.
  b.add(kGuardIndex, 0, U8, wo, 0, kU8Max, 0, kVolatile, Action::Guard);
  b.text(kSerialIndex, 0);  // serial number
  b.constant(od::kCanSettingsIndex, 0, U8, 3);
  b.u8(od::kCanSettingsIndex, od::kNoRemoteFramesSub, 1, 0, kApp);  // remote frames disabled
  b.u8(od::kCanSettingsIndex, od::kAutoStartSub, kU8Max, 0,
       kApp);  // auto-start: operational after boot-up when not 0
  b.u8(od::kCanSettingsIndex, od::kBusOffRetriesSub, kU8Max, 3, kApp);  // bus-off retry counter

  // Device profile area.
  b.u8(od::kDigitalInterruptIndex, 0, 1, 1, kApp);  // global digital interrupt enable
  for (const std::uint16_t mask : {od::kInterruptMaskIndex, od::kFilterMaskIndex}) {
    b.constant(mask, 0, U8, 2);
    b.u8(mask, od::kMaskLowSub, kU8Max, 0xFF, kApp);
    b.u8(mask, od::kMaskHighSub, kU8Max, 0xFF, kApp);
  }
  b.u8(kAnalogInterruptIndex, 0, 1, 0, kApp);  // global analog input interrupt enable
  // Each table gets a count at sub 0, one entry per channel and a write-all entry at sub 0xFF. The
  // write-all entry is volatile, so it is never stored. Upper limits default to +kLimitMax and
  // lower limits to -kLimitMax, so every window starts fully open.
  const struct {
    std::uint16_t index;
    DataType type;
    std::int64_t min;
    std::int64_t def;
    std::uint8_t group;
  } channels[] = {
      {kUpperLimitIndex, I32, -kLimitMax, kLimitMax, kLimits},
      {kLowerLimitIndex, I32, -kLimitMax, -kLimitMax, kLimits},
      {kDeltaIndex, U32, 0, 0, kDelta},
  };
  for (const auto& c : channels) {
    b.constant(c.index, 0, U8, kChannelCount);
    for (int ch = 1; ch <= kChannelCount; ++ch) {
      b.add(c.index, static_cast<std::uint8_t>(ch), c.type, rw, c.min, kLimitMax, c.def, c.group);
    }
    b.add(c.index, 0xFF, c.type, wo, c.min, kLimitMax, c.def, kVolatile, Action::WriteAll);
  }

  // Keys order entries by index, then by sub-index.
  std::sort(entries_.begin(), entries_.end(), [](const ObjectEntry& a, const ObjectEntry& z) {
    return keyOf(a.index, a.sub) < keyOf(z.index, z.sub);
  });
}

const ObjectEntry* ObjectDictionary::find(std::uint16_t index, std::uint8_t sub) const {
  const std::uint32_t key = keyOf(index, sub);
  // lower_bound gives the first entry whose key is not below the wanted one; anything but an exact
  // match yields null.
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), key,
      [](const ObjectEntry& e, std::uint32_t k) { return keyOf(e.index, e.sub) < k; });
  if (it == entries_.end() || keyOf(it->index, it->sub) != key) {
    return nullptr;
  }
  return &*it;
}

bool ObjectDictionary::hasIndex(std::uint16_t index) const {
  // Searching for sub 0 lands on the lowest sub of the index, so the result is true even when the
  // index has no sub 0.
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), keyOf(index, 0),
      [](const ObjectEntry& e, std::uint32_t k) { return keyOf(e.index, e.sub) < k; });
  return it != entries_.end() && it->index == index;
}

}  // namespace daxo
