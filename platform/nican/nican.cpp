// The NI-CAN stand-in's calls over the virtual bus.
#include "platform/nican/nican.h"

#include <climits>
#include <cstring>

#include "platform/nican/objects.h"

using nican::Config;
using nican::Object;
using nican::ObjectTable;

namespace {

// Every name that busOf maps to the same number shares this key, both for stored configs and for
// the open check.
std::string canonicalName(int bus) {
  return "can" + std::to_string(bus);
}

// Converts a timeout to the int the wait calls take. The all-ones value becomes -1, and larger
// values are clamped: 0x80000000 gives INT_MAX.
int waitMs(std::uint32_t timeout) {
  if (timeout == 0xFFFFFFFFu) {
    return -1;
  }
  return timeout > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeout);
}

// Only the error-level bits: bus-off gives NC_ST_ERROR, error-passive gives NC_ST_WARNING, and
// error-active gives neither.
NCTYPE_STATE levelsOf(const vcan::PortStatus& status) {
  switch (status.state) {
    case vcan::BusState::kBusOff:
      return NC_ST_ERROR;
    case vcan::BusState::kErrorPassive:
      return NC_ST_WARNING;
    case vcan::BusState::kErrorActive:
      break;
  }
  return 0;
}

// Example: an error-passive port with two frames pending gives NC_ST_WRITE_SUCCESS | NC_ST_WARNING
// | NC_ST_READ_AVAIL.
NCTYPE_STATE stateOf(const vcan::PortStatus& status) {
  NCTYPE_STATE state = NC_ST_WRITE_SUCCESS | levelsOf(status);  // nothing is ever queued
  // A pending overflow report or injected read failure is met by reading.
  if (status.rx_pending > 0 || status.overrun || status.read_fault_pending) {
    state |= NC_ST_READ_AVAIL;
  }
  return state;
}

// Applies one attribute to `config`; false for an unknown id or bad value.
NCTYPE_STATUS apply(Config& config, NCTYPE_ATTRID id, std::uint32_t value) {
  switch (id) {
    case NC_ATTR_START_ON_OPEN:
      if (value > 1) {
        return NICAN_ERR_BAD_ATTR_VALUE;
      }
      config.start_on_open = value;
      return NICAN_SUCCESS;
    case NC_ATTR_BAUD_RATE:
      // Baud rate must be within 10000 to 1000000 inclusive. The comparison and mask values below
      // are stored unchecked.
      if (value < 10000 || value > 1000000) {
        return NICAN_ERR_BAD_ATTR_VALUE;
      }
      config.baud_rate = value;
      return NICAN_SUCCESS;
    case NC_ATTR_READ_Q_LEN:
    case NC_ATTR_WRITE_Q_LEN:
      // Both queue lengths are bounded by the receive ring's frame count, and 0 is accepted.
      if (value > vcan::kRxRingFrames) {
        return NICAN_ERR_BAD_ATTR_VALUE;
      }
      (id == NC_ATTR_READ_Q_LEN ? config.read_queue_length : config.write_queue_length) = value;
      return NICAN_SUCCESS;
    case NC_ATTR_COMP_STD:
      config.comp_std = value;
      return NICAN_SUCCESS;
    case NC_ATTR_MASK_STD:
      config.mask_std = value;
      return NICAN_SUCCESS;
    case NC_ATTR_COMP_XTD:
      config.comp_xtd = value;
      return NICAN_SUCCESS;
    case NC_ATTR_MASK_XTD:
      config.mask_xtd = value;
      return NICAN_SUCCESS;
    default:
      return NICAN_ERR_BAD_ATTRIBUTE;
  }
}

// A frame passes when it matches comp on every bit set in mask. Mask 0x7F0 with comp 0x120 admits
// ids 0x120 to 0x12F, and mask 0 admits every id. Standard and extended frames use separate pairs.
bool passesFilter(const Config& config, const vcan::Frame& frame) {
  std::uint32_t comp = frame.extended ? config.comp_xtd : config.comp_std;
  std::uint32_t mask = frame.extended ? config.mask_xtd : config.mask_std;
  return (frame.id & mask) == (comp & mask);
}

}  // namespace

extern "C" {

NCTYPE_STATUS ncConfig(const char* obj_name, std::uint32_t num_attrs, const NCTYPE_ATTRID* attr_ids,
                       const std::uint32_t* attr_values) {
  int bus = nican::busOf(obj_name);
  if (bus < 0) {
    return NICAN_ERR_BAD_NAME;
  }
  if (num_attrs > 0 && (!attr_ids || !attr_values)) {
    return NICAN_ERR_BAD_PARAM;
  }
  std::string name = canonicalName(bus);
  auto& table = ObjectTable::instance();
  // Attributes are applied to a copy, and the copy is stored only if every one succeeds. One bad
  // id or value therefore leaves the stored config unchanged.
  Config config = table.config(name);
  for (std::uint32_t i = 0; i < num_attrs; ++i) {
    if (NCTYPE_STATUS status = apply(config, attr_ids[i], attr_values[i]); status != 0) {
      return status;
    }
  }
  return table.setConfig(name, config);
}

NCTYPE_STATUS ncOpenObject(const char* obj_name, NCTYPE_OBJH* handle) {
  if (!handle) {
    return NICAN_ERR_BAD_PARAM;
  }
  int bus_number = nican::busOf(obj_name);
  if (bus_number < 0) {
    return NICAN_ERR_BAD_NAME;
  }
  auto& table = ObjectTable::instance();
  // Nothing is registered until table.add, so every early return leaves the table as it was.
  auto object = std::make_shared<Object>();
  object->name = canonicalName(bus_number);
  // Only one open object is allowed per bus. The check comes before the bus is opened or attached.
  if (table.isOpen(object->name)) {
    return NICAN_ERR_ALREADY_OPEN;
  }
  auto bus = vcan::Bus::open(bus_number);
  if (!bus) {
    return NICAN_ERR_DRIVER;
  }
  // A fault armed for open is taken here and returned as the open's status.
  if (auto fault = bus->takeOpenFault()) {
    return *fault;
  }
  object->config = table.config(object->name);
  vcan::AttachOptions options;
  // start_on_open decides whether the port joins the bus at attach or waits for NC_OP_START.
  options.on_bus = object->config.start_on_open != 0;
  options.label = "nican " + object->name;
  bool bus_error = false;
  object->port = bus->attach(options, nullptr, &bus_error);
  if (!object->port) {
    // bus_error separates a driver failure from having no free slot.
    return bus_error ? NICAN_ERR_DRIVER : NICAN_ERR_NO_SLOT;
  }
  // ncRead and receive-side waits take frames through this batch. Writes and actions invalidate
  // it.
  object->rx = std::make_unique<vcan::RxBatch>(*object->port, true);
  return table.add(std::move(object), handle);
}

NCTYPE_STATUS ncCloseObject(NCTYPE_OBJH handle) {
  // The port detaches when the last call using the object has returned.
  return ObjectTable::instance().remove(handle) ? NICAN_SUCCESS : NICAN_ERR_BAD_HANDLE;
}

NCTYPE_STATUS ncWaitForState(NCTYPE_OBJH handle, NCTYPE_STATE desired, std::uint32_t timeout_ms,
                             NCTYPE_STATE* state) {
  auto object = ObjectTable::instance().find(handle);
  if (!object) {
    return NICAN_ERR_BAD_HANDLE;
  }
  if (!state) {
    return NICAN_ERR_BAD_PARAM;
  }
  vcan::Port& port = *object->port;
  // Each side has its own armed faults: kWriteWaitTimeout and kWaitFailure when write success is
  // asked for, kStateFailure otherwise. The timeout fault still waits the full time on a predicate
  // that never holds, then returns NICAN_ERR_TIMEOUT with the state at that point.
  bool write_side = (desired & NC_ST_WRITE_SUCCESS) != 0;
  if (write_side) {
    if (port.faultArmed(vcan::FaultKind::kWriteWaitTimeout) &&
        port.takeFault(vcan::FaultKind::kWriteWaitTimeout)) {
      vcan::PortStatus status;
      port.wait([](const vcan::PortStatus&) { return false; }, waitMs(timeout_ms), &status);
      *state = stateOf(status);
      return NICAN_ERR_TIMEOUT;
    }
    if (port.faultArmed(vcan::FaultKind::kWaitFailure)) {
      if (auto fault = port.takeFault(vcan::FaultKind::kWaitFailure)) {
        *state = stateOf(port.status());
        return *fault;
      }
    }
  } else if (port.faultArmed(vcan::FaultKind::kStateFailure)) {
    if (auto fault = port.takeFault(vcan::FaultKind::kStateFailure)) {
      *state = stateOf(port.status());
      return *fault;
    }
  }
  // Level waits compare against reported_levels, the levels last returned to a caller who asked
  // for them. Any change from those ends the wait, whichever of the two bits was requested.
  const bool levels_wanted = (desired & (NC_ST_ERROR | NC_ST_WARNING)) != 0;
  const NCTYPE_STATE reported = object->reported_levels.load();
  auto done = [&](const vcan::PortStatus& s) {
    NCTYPE_STATE now = stateOf(s);
    // Read-available and write-success end the wait only when the bit is both desired and present.
    // Desiring NC_ST_READ_AVAIL with nothing pending keeps waiting.
    return (desired & now & (NC_ST_READ_AVAIL | NC_ST_WRITE_SUCCESS)) != 0 ||
           (levels_wanted && levelsOf(s) != reported);
  };
  vcan::PortStatus status;
  bool came = false;
  // Only a request of exactly NC_ST_WRITE_SUCCESS uses the writable wait, and it reads the status
  // afterwards.
  if (write_side && desired == NC_ST_WRITE_SUCCESS) {
    // The write queue empties once no receiver holds the bus back.
    came = port.waitWritable(waitMs(timeout_ms));
    status = port.status();
  } else if (write_side) {
    came = port.wait(done, waitMs(timeout_ms), &status);
  } else {
    // The receive loop's wait: frames that come are held for the reads.
    status = object->rx->wait(waitMs(timeout_ms), done, &came);
  }
  // A bus error takes precedence over both success and timeout, and *state is not written.
  if (status.bus_error) {
    return NICAN_ERR_DRIVER;
  }
  *state = stateOf(status);
  // Levels are recorded only when asked for, so a plain read wait does not use up a level change.
  if (levels_wanted) {
    object->reported_levels.store(levelsOf(status));
  }
  return came ? NICAN_SUCCESS : NICAN_ERR_TIMEOUT;
}

NCTYPE_STATUS ncRead(NCTYPE_OBJH handle, std::uint32_t size, void* data) {
  auto object = ObjectTable::instance().find(handle);
  if (!object) {
    return NICAN_ERR_BAD_HANDLE;
  }
  // Exactly one NCTYPE_CAN_STRUCT is returned per call.
  if (size != sizeof(NCTYPE_CAN_STRUCT) || !data) {
    return NICAN_ERR_BAD_PARAM;
  }
  vcan::Port& port = *object->port;
  if (port.faultArmed(vcan::FaultKind::kReadFailure)) {
    if (auto fault = port.takeFault(vcan::FaultKind::kReadFailure)) {
      return *fault;
    }
  }
  vcan::RxBatch& rx = *object->rx;
  // Overrun is checked before reading and again when no frame is left. A loss is therefore
  // reported as NICAN_ERR_READ_QUEUE_OVERFLOW instead of old data.
  if (rx.takeOverrun()) {
    return NICAN_ERR_READ_QUEUE_OVERFLOW;
  }
  vcan::Frame frame;
  // Frames rejected by the acceptance filter are consumed and skipped. An error frame ends the
  // read before filtering. With no frame, NICAN_WARN_OLD_DATA is returned.
  do {
    vcan::ReadResult read = rx.next(frame, 0);
    if (read == vcan::ReadResult::kBusError) {
      return NICAN_ERR_DRIVER;
    }
    if (read != vcan::ReadResult::kFrame) {
      return rx.takeOverrun() ? NICAN_ERR_READ_QUEUE_OVERFLOW : NICAN_WARN_OLD_DATA;
    }
    if (frame.error) {
      return NICAN_ERR_BUS_ERROR_FRAME;
    }
  } while (!passesFilter(object->config, frame));
  NCTYPE_CAN_STRUCT record{};
  // The 64-bit frame time is split into its low and high 32-bit halves.
  record.TimestampLow = static_cast<std::uint32_t>(frame.time & 0xFFFFFFFFu);
  record.TimestampHigh = static_cast<std::uint32_t>(frame.time >> 32);
  // The extended flag is folded into the id, the reverse of what ncWrite strips.
  record.ArbitrationId = frame.id | (frame.extended ? NC_FL_CAN_ARBID_XTD : 0u);
  record.FrameType = frame.remote ? NC_FRMTYPE_REMOTE : NC_FRMTYPE_DATA;
  record.DataLength = frame.dlc;
  // All of Data is copied whatever DataLength is. Copying out through memcpy puts no alignment
  // demand on data.
  std::memcpy(record.Data, frame.data, sizeof record.Data);
  std::memcpy(data, &record, sizeof record);
  return NICAN_SUCCESS;
}

NCTYPE_STATUS ncWrite(NCTYPE_OBJH handle, std::uint32_t size, const void* data) {
  auto object = ObjectTable::instance().find(handle);
  if (!object) {
    return NICAN_ERR_BAD_HANDLE;
  }
  if (size != sizeof(NCTYPE_CAN_FRAME) || !data) {
    return NICAN_ERR_BAD_PARAM;
  }
  NCTYPE_CAN_FRAME input;
  std::memcpy(&input, data, sizeof input);
  vcan::Frame frame;
  // Example: 0x123 | NC_FL_CAN_ARBID_XTD gives an extended frame with id 0x123. The id is then
  // checked against the extended mask, or against the standard mask otherwise.
  frame.extended = (input.ArbitrationId & NC_FL_CAN_ARBID_XTD) != 0;
  frame.id = input.ArbitrationId & ~NC_FL_CAN_ARBID_XTD;
  frame.remote = input.IsRemote != 0;
  frame.dlc = input.DataLength;
  // Validation comes after filling frame, but a failure returns before anything is written.
  if (input.IsRemote > 1 || input.DataLength > 8 ||
      frame.id > (frame.extended ? vcan::kExtendedIdMask : vcan::kStandardIdMask)) {
    return NICAN_ERR_BAD_PARAM;
  }
  std::memcpy(frame.data, input.Data, sizeof frame.data);
  vcan::WriteResult written = object->port->write(frame);
  // Invalidated after every write, whatever its result.
  object->rx->invalidate();  // the error counters may have moved
  switch (written) {
    case vcan::WriteResult::kOk:
    // A frame that no node acknowledged still reports success.
    case vcan::WriteResult::kNoAck:
      return NICAN_SUCCESS;
    case vcan::WriteResult::kTxQueueFull:
      return NICAN_ERR_WRITE_QUEUE_FULL;
    case vcan::WriteResult::kBusOff:
      return NICAN_ERR_BUS_OFF;
    case vcan::WriteResult::kOffBus:
      return NICAN_ERR_NOT_STARTED;
    case vcan::WriteResult::kInvalidFrame:
      return NICAN_ERR_BAD_PARAM;
    case vcan::WriteResult::kBusError:
      return NICAN_ERR_DRIVER;
  }
  return NICAN_ERR_DRIVER;
}

NCTYPE_STATUS ncGetAttribute(NCTYPE_OBJH handle, NCTYPE_ATTRID attr_id, std::uint32_t size,
                             void* value) {
  auto object = ObjectTable::instance().find(handle);
  if (!object) {
    return NICAN_ERR_BAD_HANDLE;
  }
  if (size != sizeof(std::uint32_t) || !value) {
    return NICAN_ERR_BAD_PARAM;
  }
  // Values come from object->config, which is set at open from the stored config.
  const Config& config = object->config;
  std::uint32_t result = 0;
  switch (attr_id) {
    case NC_ATTR_START_ON_OPEN:
      result = config.start_on_open;
      break;
    case NC_ATTR_BAUD_RATE:
      result = config.baud_rate;
      break;
    case NC_ATTR_READ_Q_LEN:
      result = config.read_queue_length;
      break;
    case NC_ATTR_WRITE_Q_LEN:
      result = config.write_queue_length;
      break;
    case NC_ATTR_COMP_STD:
      result = config.comp_std;
      break;
    case NC_ATTR_MASK_STD:
      result = config.mask_std;
      break;
    case NC_ATTR_COMP_XTD:
      result = config.comp_xtd;
      break;
    case NC_ATTR_MASK_XTD:
      result = config.mask_xtd;
      break;
    case NC_ATTR_STATUS: {
      vcan::PortStatus status = object->port->status();
      if (status.bus_error) {
        return NICAN_ERR_DRIVER;
      }
      NCTYPE_STATE levels = levelsOf(status);
      // Returns a status code, not a state: bus-off gives NICAN_ERR_BUS_OFF, error-passive gives
      // NICAN_WARN_ERROR_PASSIVE, and otherwise NICAN_SUCCESS.
      result = static_cast<std::uint32_t>(levels == NC_ST_ERROR     ? NICAN_ERR_BUS_OFF
                                          : levels == NC_ST_WARNING ? NICAN_WARN_ERROR_PASSIVE
                                                                    : NICAN_SUCCESS);
      break;
    }
    case NC_ATTR_WRITE_PENDING: {
      // The value comes from takeFault for kPendingTx, and is 0 when that yields nothing.
      auto pending = object->port->takeFault(vcan::FaultKind::kPendingTx);
      result = pending ? static_cast<std::uint32_t>(*pending) : 0;
      break;
    }
    default:
      return NICAN_ERR_BAD_ATTRIBUTE;
  }
  std::memcpy(value, &result, sizeof result);
  return NICAN_SUCCESS;
}

NCTYPE_STATUS ncAction(NCTYPE_OBJH handle, NCTYPE_OPCODE opcode, std::uint32_t param) {
  auto object = ObjectTable::instance().find(handle);
  if (!object) {
    return NICAN_ERR_BAD_HANDLE;
  }
  vcan::Port& port = *object->port;
  bool ok = false;
  switch (opcode) {
    case NC_OP_START:
      ok = port.setOnBus(true);
      break;
    case NC_OP_STOP:
      ok = port.setOnBus(false);
      break;
    case NC_OP_RESET:
      // Reset first leaves the bus. If that fails, reset is not attempted, but held frames are
      // flushed either way.
      ok = port.setOnBus(false) && port.reset(true);
      object->rx->flush();
      break;
    default:
      return NICAN_ERR_BAD_PARAM;
  }
  // Runs after every recognised opcode, whether or not it succeeded.
  object->rx->invalidate();
  return ok ? NICAN_SUCCESS : NICAN_ERR_DRIVER;
}

}  // extern "C"
