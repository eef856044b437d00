// The object side of the DAXO node: reads and writes of the dictionary as
// the SDO server asks for them, with the board's rules for store, restore,
// the calibration guard, erase and write-all.
#include <algorithm>

#include "sim/daxo_node.h"

namespace daxo {

namespace {

// Parameter groups of store sub-indices 1..5 and restore 1..3.
constexpr std::uint8_t kAllGroups = kComm | kApp | kDelta | kLimits;
// Indexed by the sub-index written. Entry 0 is never used because sub 0 of the store object is a
// read-only constant and prepareWrite rejects it.
constexpr std::uint8_t kStoreGroups[6] = {0, kAllGroups, kComm, kApp, kDelta, kLimits};
// Restore has no sub-index of its own for deltas and limits: "application"
// brings them back too.
constexpr std::uint8_t kRestoreGroups[4] = {0, kAllGroups, kComm, kApp | kDelta | kLimits};

// Little-endian, reading only as many bytes as the type holds. Missing bytes count as zero, and
// extra bytes are ignored when the size was not announced. I32 is sign-extended, so FF FF FF FF
// gives -1; as U32 the same bytes give 4294967295.
std::int64_t decode(const ObjectEntry& entry, std::span<const std::uint8_t> data) {
  const std::size_t size = sizeOf(entry.type);
  std::uint32_t raw = 0;
  for (std::size_t i = 0; i < size && i < data.size(); ++i) {
    raw |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  }
  if (entry.type == DataType::I32) {
    return static_cast<std::int32_t>(raw);
  }
  return raw;
}

}  // namespace

// Callers pass only objects the dictionary holds: the result of find goes straight to positionOf
// without a null check.
std::int64_t& DaxoNode::valueRef(std::uint16_t index, std::uint8_t sub) {
  return values_[dictionary_.positionOf(dictionary_.find(index, sub))];
}

std::int64_t DaxoNode::get(std::uint16_t index, std::uint8_t sub) const {
  return values_[dictionary_.positionOf(dictionary_.find(index, sub))];
}

// Text objects have no slot value worth reading. Their text comes from textOf, so they report
// nullopt like a missing object.
std::optional<std::int64_t> DaxoNode::value(std::uint16_t index, std::uint8_t sub) const {
  const ObjectEntry* entry = dictionary_.find(index, sub);
  if (entry == nullptr || entry->type == DataType::Text) {
    return std::nullopt;
  }
  return values_[dictionary_.positionOf(entry)];
}

// Checks the range but not the access. Constants have min equal to max, so they accept only their
// own value.
bool DaxoNode::setValue(std::uint16_t index, std::uint8_t sub, std::int64_t value) {
  const ObjectEntry* entry = dictionary_.find(index, sub);
  if (entry == nullptr || entry->type == DataType::Text || value < entry->min ||
      value > entry->max) {
    return false;
  }
  values_[dictionary_.positionOf(entry)] = value;
  return true;
}

// Volatile objects always take their default. The others take the stored value only if it still
// fits the entry's range, so an out-of-range image value falls back to the default. With 0xFF
// every entry is reset, whatever its group.
void DaxoNode::loadPowerOnValues(std::uint8_t groups) {
  for (const ObjectEntry& entry : dictionary_.entries()) {
    const bool everything = groups == 0xFF;
    if (!everything && (entry.group & groups) == 0) {
      continue;
    }
    std::int64_t v = entry.def;
    if (entry.group != kVolatile) {
      auto it = image_.find(keyOf(entry.index, entry.sub));
      if (it != image_.end() && it->second >= entry.min && it->second <= entry.max) {
        v = it->second;
      }
    }
    values_[dictionary_.positionOf(&entry)] = v;
  }
}

// The serial is derived from the node id: node 5 gives "4705", the same number 1018h sub 4 holds.
std::optional<std::string> DaxoNode::textOf(std::uint16_t index, std::uint8_t sub) const {
  switch (keyOf(index, sub)) {
    case keyOf(0x1008, 0):
      return kDeviceName;
    case keyOf(0x1009, 0):
      return kHardwareVersion;
    case keyOf(kVersionIndex, 0):
      return options_.version;
    case keyOf(kVersionIndex, 1):
      return kVersionDigits;
    case keyOf(kSerialIndex, 0): {
      const std::string serial = std::to_string(4700 + id_);
      return serial;
    }
    default:
      return std::nullopt;
  }
}

// Abort rules are checked before the dictionary, so a rule can fail even an existing object; the
// first matching rule wins. Without a rule, a known index with an unknown sub gets the
// no-sub-index code; an unknown index gets no-object.
std::uint32_t DaxoNode::lookup(std::uint16_t index, std::uint8_t sub,
                               const ObjectEntry*& entry) const {
  for (const AbortRule& rule : options_.aborts) {
    if (rule.index == index && (!rule.sub || *rule.sub == sub)) {
      return rule.code;
    }
  }
  entry = dictionary_.find(index, sub);
  if (entry != nullptr) {
    return 0;
  }
  return dictionary_.hasIndex(index) ? kAbortNoSubIndex : kAbortNoObject;
}

// Numeric values go out little-endian, truncated to the type's size; an I32 of -2 is sent as FE FF
// FF FF. A text object with no text in textOf reads as empty.
std::uint32_t DaxoNode::readObject(std::uint16_t index, std::uint8_t sub,
                                   std::vector<std::uint8_t>& out) {
  const ObjectEntry* entry = nullptr;
  if (const std::uint32_t code = lookup(index, sub, entry); code != 0) {
    return code;
  }
  if (entry->access == Access::WriteOnly) {
    return kAbortWriteOnly;
  }
  if (entry->type == DataType::Text) {
    const std::string text = textOf(index, sub).value_or("");
    out.assign(text.begin(), text.end());
    return 0;
  }
  const auto raw = static_cast<std::uint32_t>(values_[dictionary_.positionOf(entry)]);
  out.clear();
  for (std::size_t i = 0; i < sizeOf(entry->type); ++i) {
    out.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
  }
  return 0;
}

// The size is checked only when the client announced one, and it must match exactly: two bytes for
// a U8 give length-too-high. Text objects are read-only, so they fail before the size check.
std::uint32_t DaxoNode::prepareWrite(std::uint16_t index, std::uint8_t sub,
                                     std::optional<std::size_t> size) {
  const ObjectEntry* entry = nullptr;
  if (const std::uint32_t code = lookup(index, sub, entry); code != 0) {
    return code;
  }
  if (entry->access == Access::ReadOnly) {
    return kAbortReadOnly;
  }
  if (size) {
    if (*size > sizeOf(entry->type)) {
      return kAbortLengthHigh;
    }
    if (*size < sizeOf(entry->type)) {
      return kAbortLengthLow;
    }
  }
  return 0;
}

std::uint32_t DaxoNode::writeObject(std::uint16_t index, std::uint8_t sub,
                                    std::span<const std::uint8_t> data, bool sizeKnown) {
  // Runs the same checks as prepareWrite again, so the data actually received is held to them.
  // When they pass, the object exists and find cannot return null.
  if (const std::uint32_t code =
          prepareWrite(index, sub, sizeKnown ? std::optional(data.size()) : std::nullopt);
      code != 0) {
    return code;
  }
  const ObjectEntry& entry = *dictionary_.find(index, sub);
  const std::int64_t v = decode(entry, data);
  // The range is checked before any action runs, so an out-of-range write to a store, restore or
  // guard object has no effect.
  if (v < entry.min || v > entry.max) {
    return kAbortValueRange;
  }
  return applyWrite(entry, v);
}

// Store and restore use the written value only as a signature, so those objects keep reading their
// default. The guard write records the current transaction; guardArmed then holds only during the
// next one.
std::uint32_t DaxoNode::applyWrite(const ObjectEntry& entry, std::int64_t v) {
  switch (entry.action) {
    case Action::Store:
      return store(entry.sub, v);
    case Action::Restore:
      return restore(entry.sub, v);
    case Action::Guard:
      if (v != kGuardByte) {
        return kAbortValueRange;
      }
      guardTransaction_ = transaction_;
      return 0;
    case Action::Calibration:
    case Action::Erase:
      return writeGuarded(entry, v);
    case Action::WriteAll:
      // Copies the value to subs 1..kChannelCount; the 0xFF entry itself keeps nothing.
      for (int ch = 1; ch <= kChannelCount; ++ch) {
        valueRef(entry.index, static_cast<std::uint8_t>(ch)) = v;
      }
      return 0;
    case Action::Recalibrate:
      inputs_.recalibrate(now_);
      return 0;
    case Action::Heartbeat:
      values_[dictionary_.positionOf(&entry)] = v;
      // The next heartbeat is counted from now: writing 1000 at 5000 ms schedules it at 6000 ms.
      nextHeartbeat_ = now_ + Millis(v);
      return 0;
    case Action::None:
      values_[dictionary_.positionOf(&entry)] = v;
      return 0;
  }
  // Reached only for an action value outside the listed enumerators.
  return kAbortGeneral;
}

std::uint32_t DaxoNode::writeGuarded(const ObjectEntry& entry, std::int64_t v) {
  // Only the transaction right after a guard write may change constants.
  if (!guardArmed()) {
    return kAbortDeviceState;
  }
  if (entry.action == Action::Erase && v != kEraseByte) {
    return kAbortValueRange;
  }
  // Constants live in EEPROM: the write goes there at once, and only what
  // was kept takes effect.
  std::vector<std::pair<std::uint32_t, std::int64_t>> changes;
  if (entry.action == Action::Erase) {
    // Erase object kEraseIndex+3 clears constants object kCalibrationIndex+3, subs 1 to 4.
    const auto index = static_cast<std::uint16_t>(kCalibrationIndex + (entry.index - kEraseIndex));
    for (std::uint8_t n = 1; n <= 4; ++n) {
      changes.emplace_back(keyOf(index, n), kErasedConstant);
    }
  } else {
    changes.emplace_back(keyOf(entry.index, entry.sub), v);
  }
  // The new image is built on a copy. If the save fails, neither the image nor the values change.
  StoredImage next = image_;
  for (const auto& [key, value] : changes) {
    next[key] = value;
  }
  if (!store_->save(id_, next)) {
    return kAbortCannotStore;
  }
  image_ = std::move(next);
  for (const auto& [key, value] : changes) {
    // A key holds the index above its low byte and the sub-index in that byte.
    valueRef(static_cast<std::uint16_t>(key >> 8), static_cast<std::uint8_t>(key & 0xFF)) = value;
  }
  return 0;
}

std::uint32_t DaxoNode::store(std::uint8_t sub, std::int64_t signature) {
  if (signature != kSaveSignature) {
    return kAbortCannotStore;
  }
  // Values of the groups chosen by the sub-index are copied into the image over older entries.
  // Other stored entries stay as they were.
  StoredImage next = image_;
  for (const ObjectEntry& entry : dictionary_.entries()) {
    if ((entry.group & kStoreGroups[sub]) != 0) {
      next[keyOf(entry.index, entry.sub)] = values_[dictionary_.positionOf(&entry)];
    }
  }
  if (!store_->save(id_, next)) {
    return kAbortCannotStore;
  }
  image_ = std::move(next);
  return 0;
}

std::uint32_t DaxoNode::restore(std::uint8_t sub, std::int64_t signature) {
  if (signature != kLoadSignature) {
    return kAbortCannotStore;
  }
  const std::uint8_t groups = kRestoreGroups[sub];
  StoredImage next = image_;
  // Drops the stored entries of the chosen groups, so the next power-on load falls back to
  // defaults. Keys that the dictionary does not know are kept.
  std::erase_if(next, [&](const auto& item) {
    const ObjectEntry* entry = dictionary_.find(static_cast<std::uint16_t>(item.first >> 8),
                                                static_cast<std::uint8_t>(item.first & 0xFF));
    return entry != nullptr && (entry->group & groups) != 0;
  });
  if (!store_->save(id_, next)) {
    return kAbortCannotStore;
  }
  image_ = std::move(next);
  // The defaults take effect at once, not only after the next reset.
  loadPowerOnValues(groups);
  // loadPowerOnValues sets the heartbeat time without the Heartbeat action, so the schedule is
  // renewed here.
  if (groups & kComm) {
    nextHeartbeat_ = now_ + Millis(get(kHeartbeatIndex, 0));
  }
  return 0;
}

}  // namespace daxo
