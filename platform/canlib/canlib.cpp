// The CANlib stand-in's calls: a process-wide table of open channels, each
// a participant of the virtual bus with the channel's number.
#include "platform/canlib/canlib.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/vcan/rx_batch.h"
#include "platform/vcan/vcan.h"

namespace {

// One entry per open handle; number is the bus number it was opened on, and exclusive records
// canOPEN_EXCLUSIVE.
struct Channel {
  int number = 0;
  bool exclusive = false;
  std::unique_ptr<vcan::Port> port;
  // The receive side: frames and bus status in batches. The status word
  // stays as the batch found it (an overrun until canBusOn resets it).
  std::unique_ptr<vcan::RxBatch> rx;
  // Set and get take this lock so that a reader never sees half of an update.
  std::mutex params_lock;  // guards the bus parameters below
  // Until canSetBusParams is called, canGetBusParams reports this frequency and zeros.
  long freq = canBITRATE_125K;
  unsigned int tseg1 = 0, tseg2 = 0, sjw = 0, no_samp = 0, syncmode = 0;
};

// The open channels. Channels are shared so that a call running on one
// thread keeps its channel alive while another thread closes the handle.
class ChannelTable {
 public:
  // Returns a shared copy taken under the lock, so the caller can keep using the channel after a
  // concurrent remove.
  std::shared_ptr<Channel> find(canHandle handle) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = channels_.find(handle);
    return it == channels_.end() ? nullptr : it->second;
  }

  // canERR_CHANNEL_IN_USE when the channel is open and either open is exclusive.
  canStatus checkFree(int number, bool exclusive) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [handle, channel] : channels_) {
      // Shared opens of one channel coexist; an exclusive open conflicts with any other open of
      // that number.
      if (channel->number == number && (exclusive || channel->exclusive)) {
        return canERR_CHANNEL_IN_USE;
      }
    }
    return canOK;
  }

  // Adds the channel unless an open that raced this one made it busy.
  canHandle add(std::shared_ptr<Channel> channel) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [handle, other] : channels_) {
      if (other->number == channel->number && (other->exclusive || channel->exclusive)) {
        return canERR_CHANNEL_IN_USE;
      }
    }
    if (next_ == INT_MAX) {
      return canERR_NOMEM;
    }
    canHandle handle = next_++;
    channels_.emplace(handle, std::move(channel));
    return handle;
  }

  // The caller receives the last table reference; dropping it ends the channel once no running
  // call still holds one.
  std::shared_ptr<Channel> remove(canHandle handle) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = channels_.find(handle);
    if (it == channels_.end()) {
      return nullptr;
    }
    auto channel = std::move(it->second);
    channels_.erase(it);
    return channel;
  }

 private:
  std::mutex lock_;
  std::map<canHandle, std::shared_ptr<Channel>> channels_;  // guarded by lock_
  canHandle next_ = 0;                                      // guarded by lock_
};

// Never destroyed: server threads may still call in while the process exits.
ChannelTable& table() {
  static auto* instance = new ChannelTable;
  return *instance;
}

// Set by canInitializeLibrary and never cleared in this file; every other call checks it first.
std::atomic<bool> g_initialized{false};

// Looks a handle up; `status` says why when null is returned.
std::shared_ptr<Channel> lookup(canHandle handle, canStatus& status) {
  if (!g_initialized.load()) {
    status = canERR_NOTINITIALIZED;
    return nullptr;
  }
  auto channel = table().find(handle);
  status = channel ? canOK : canERR_INVHANDLE;
  return channel;
}

// 0xFFFFFFFF becomes -1; any other timeout is clamped to INT_MAX, so 3000000000 becomes
// 2147483647.
int waitMs(unsigned long timeout) {
  if (timeout == 0xFFFFFFFFul) {
    return -1;
  }
  return timeout > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(timeout);
}

// A fault's status is returned as the canStatus value it holds.
canStatus fromFault(std::int32_t status) {
  return static_cast<canStatus>(status);
}

}  // namespace

extern "C" {

void canInitializeLibrary(void) {
  g_initialized.store(true);
}

// Steps in order: initialised, channel in range, bus opened, no injected open fault, not busy,
// port attached, receive batch made, added to the table. A failure at any step returns before the
// next.
canHandle canOpenChannel(int channel, int flags) {
  if (!g_initialized.load()) {
    return canERR_NOTINITIALIZED;
  }
  if (channel < 0 || channel > vcan::kMaxBusNumber) {
    return canERR_NOTFOUND;
  }
  bool exclusive = (flags & canOPEN_EXCLUSIVE) != 0;
  auto bus = vcan::Bus::open(channel);
  if (!bus) {
    return canERR_DRIVER;
  }
  if (auto fault = bus->takeOpenFault()) {
    return fromFault(*fault);
  }
  if (canStatus busy = table().checkFree(channel, exclusive); busy != canOK) {
    return busy;
  }
  auto entry = std::make_shared<Channel>();
  entry->number = channel;
  entry->exclusive = exclusive;
  vcan::AttachOptions options;
  options.label = "canlib channel " + std::to_string(channel);
  bool bus_error = false;
  entry->port = bus->attach(options, nullptr, &bus_error);
  if (!entry->port) {
    // canERR_DRIVER when attach reported a bus error, otherwise canERR_NOCHANNELS.
    return bus_error ? canERR_DRIVER : canERR_NOCHANNELS;
  }
  entry->rx = std::make_unique<vcan::RxBatch>(*entry->port, false);
  // If add refuses, the entry and its attached port are destroyed on return.
  return table().add(std::move(entry));
}

canStatus canIoCtl(canHandle handle, unsigned int func, void* buf, unsigned int buflen) {
  canStatus status;
  auto channel = lookup(handle, status);
  if (!channel) {
    return status;
  }
  // Only clearing the error counters is handled; every other func gives canERR_NOT_IMPLEMENTED.
  if (func != canIOCTL_CLEAR_ERROR_COUNTERS) {
    return canERR_NOT_IMPLEMENTED;
  }
  bool ok = channel->port->clearErrorCounters();
  // Follows every call that can change the port, so the batch's status reflects the change.
  channel->rx->invalidate();
  return ok ? canOK : canERR_DRIVER;
}

canStatus canSetBusParams(canHandle handle, long freq, unsigned int tseg1, unsigned int tseg2,
                          unsigned int sjw, unsigned int noSamp, unsigned int syncmode) {
  canStatus status;
  auto channel = lookup(handle, status);
  if (!channel) {
    return status;
  }
  // Values from canBITRATE_50K to canBITRATE_1M pass as they are; any other freq must lie in
  // 1..1000000. The values are only stored for canGetBusParams to return.
  bool predefined = freq >= canBITRATE_50K && freq <= canBITRATE_1M;
  if (!predefined && (freq <= 0 || freq > 1000000)) {
    return canERR_PARAM;
  }
  std::lock_guard<std::mutex> guard(channel->params_lock);
  channel->freq = freq;
  channel->tseg1 = tseg1;
  channel->tseg2 = tseg2;
  channel->sjw = sjw;
  channel->no_samp = noSamp;
  channel->syncmode = syncmode;
  return canOK;
}

canStatus canGetBusParams(canHandle handle, long* freq, unsigned int* tseg1, unsigned int* tseg2,
                          unsigned int* sjw, unsigned int* noSamp, unsigned int* syncmode) {
  canStatus status;
  auto channel = lookup(handle, status);
  if (!channel) {
    return status;
  }
  // All six output pointers are required.
  if (!freq || !tseg1 || !tseg2 || !sjw || !noSamp || !syncmode) {
    return canERR_PARAM;
  }
  std::lock_guard<std::mutex> guard(channel->params_lock);
  *freq = channel->freq;
  *tseg1 = channel->tseg1;
  *tseg2 = channel->tseg2;
  *sjw = channel->sjw;
  *noSamp = channel->no_samp;
  *syncmode = channel->syncmode;
  return canOK;
}

canStatus canSetBusOutputControl(canHandle handle, unsigned int drivertype) {
  canStatus status;
  auto channel = lookup(handle, status);
  if (!channel) {
    return status;
  }
  if (drivertype != canDRIVER_NORMAL && drivertype != canDRIVER_SILENT) {
    return canERR_PARAM;
  }
  // canDRIVER_SILENT sets listen-only, canDRIVER_NORMAL clears it.
  bool ok = channel->port->setListenOnly(drivertype == canDRIVER_SILENT);
  channel->rx->invalidate();
  return ok ? canOK : canERR_DRIVER;
}

canStatus canBusOn(canHandle handle) {
  canStatus status;
  auto channel = lookup(handle, status);
  if (!channel) {
    return status;
  }
  // The && skips setOnBus when reset fails, and either failure gives canERR_DRIVER.
  bool ok = channel->port->reset(false) && channel->port->setOnBus(true);
  channel->rx->invalidate();
  return ok ? canOK : canERR_DRIVER;
}

canStatus canBusOff(canHandle handle) {
  canStatus status;
  auto channel = lookup(handle, status);
  if (!channel) {
    return status;
  }
  bool ok = channel->port->setOnBus(false);
  channel->rx->invalidate();
  return ok ? canOK : canERR_DRIVER;
}

canStatus canWrite(canHandle handle, long id, const void* msg, unsigned int dlc,
                   unsigned int flags) {
  canStatus status;
  auto channel = lookup(handle, status);
  if (!channel) {
    return status;
  }
  constexpr unsigned int kKnown = canMSG_RTR | canMSG_STD | canMSG_EXT;
  bool extended = (flags & canMSG_EXT) != 0;
  bool remote = (flags & canMSG_RTR) != 0;
  // Refused: unknown flag bits, EXT together with STD, dlc above 8, an id outside the mask for the
  // chosen format, or a data frame with dlc above 0 but no buffer. With neither STD nor EXT the
  // frame is standard.
  if ((flags & ~kKnown) != 0 || (extended && (flags & canMSG_STD)) || dlc > 8 || id < 0 ||
      id > static_cast<long>(extended ? vcan::kExtendedIdMask : vcan::kStandardIdMask) ||
      (!remote && dlc > 0 && !msg)) {
    return canERR_PARAM;
  }
  vcan::Frame frame;
  frame.id = static_cast<std::uint32_t>(id);
  frame.extended = extended;
  frame.remote = remote;
  frame.dlc = static_cast<std::uint8_t>(dlc);
  // Remote frames carry no data, so msg is never read for them.
  if (!remote && dlc > 0) {
    std::memcpy(frame.data, msg, dlc);
  }
  vcan::WriteResult written = channel->port->write(frame);
  channel->rx->invalidate();  // the error counters may have moved
  switch (written) {
    case vcan::WriteResult::kOk:
    // A frame nobody acknowledged still counts as written.
    case vcan::WriteResult::kNoAck:
      return canOK;
    case vcan::WriteResult::kTxQueueFull:
      return canERR_TXBUFOFL;
    case vcan::WriteResult::kBusOff:
      return canERR_BUS_OFF;
    case vcan::WriteResult::kOffBus:
      // Off bus reads as canERR_SILENT while the port listens only, otherwise as
      // canERR_NOT_ON_BUS.
      return channel->port->status().listen_only ? canERR_SILENT : canERR_NOT_ON_BUS;
    case vcan::WriteResult::kInvalidFrame:
      return canERR_PARAM;
    case vcan::WriteResult::kBusError:
      return canERR_DRIVER;
  }
  // Reached only for a WriteResult outside the cases above.
  return canERR_DRIVER;
}

canStatus canWriteSync(canHandle handle, unsigned long timeout) {
  canStatus status;
  auto channel = lookup(handle, status);
  if (!channel) {
    return status;
  }
  vcan::Port& port = *channel->port;
  // Armed faults are checked before being taken. This one waits out the whole timeout with a
  // condition that never holds, then reports canERR_TIMEOUT.
  if (port.faultArmed(vcan::FaultKind::kWriteWaitTimeout) &&
      port.takeFault(vcan::FaultKind::kWriteWaitTimeout)) {
    channel->port->wait([](const vcan::PortStatus&) { return false; }, waitMs(timeout));
    return canERR_TIMEOUT;
  }
  if (port.faultArmed(vcan::FaultKind::kWaitFailure)) {
    if (auto fault = port.takeFault(vcan::FaultKind::kWaitFailure)) {
      return fromFault(*fault);
    }
  }
  // The virtual bus transmits at once; a write is refused only while a
  // receiver's full ring holds the bus back.
  return port.waitWritable(waitMs(timeout)) ? canOK : canERR_TIMEOUT;
}

canStatus canReadWait(canHandle handle, long* id, void* msg, unsigned int* dlc, unsigned int* flags,
                      unsigned long* time, unsigned long timeout) {
  canStatus status;
  auto channel = lookup(handle, status);
  if (!channel) {
    return status;
  }
  vcan::Port& port = *channel->port;
  if (port.faultArmed(vcan::FaultKind::kReadFailure)) {
    if (auto fault = port.takeFault(vcan::FaultKind::kReadFailure)) {
      return fromFault(*fault);
    }
  }
  vcan::Frame frame;
  // An empty wait until the timeout gives canERR_NOMSG, not canERR_TIMEOUT.
  switch (channel->rx->next(frame, waitMs(timeout))) {
    case vcan::ReadResult::kFrame:
      break;
    case vcan::ReadResult::kTimeout:
      return canERR_NOMSG;
    case vcan::ReadResult::kBusError:
      return canERR_DRIVER;
  }
  unsigned int frame_flags = 0;
  // An error frame gets canMSG_ERROR_FRAME alone, with no STD, EXT or RTR bit.
  if (frame.error) {
    frame_flags = canMSG_ERROR_FRAME;
  } else {
    frame_flags = frame.extended ? canMSG_EXT : canMSG_STD;
    if (frame.remote) {
      frame_flags |= canMSG_RTR;
    }
  }
  // Each output pointer is optional; a null one is skipped.
  if (id) {
    *id = static_cast<long>(frame.id);
  }
  if (msg) {
    std::memcpy(msg, frame.data, sizeof frame.data);
  }
  if (dlc) {
    *dlc = frame.dlc;
  }
  if (flags) {
    *flags = frame_flags;
  }
  // frame.time is divided by 10000 and cut to 32 bits, so the stamp wraps around.
  if (time) {
    *time = static_cast<unsigned long>((frame.time / 10000) & 0xFFFFFFFFull);
  }
  return canOK;
}

canStatus canReadStatus(canHandle handle, unsigned long* flags) {
  canStatus status;
  auto channel = lookup(handle, status);
  if (!channel) {
    return status;
  }
  if (!flags) {
    return canERR_PARAM;
  }
  if (channel->port->faultArmed(vcan::FaultKind::kStateFailure)) {
    if (auto fault = channel->port->takeFault(vcan::FaultKind::kStateFailure)) {
      return fromFault(*fault);
    }
  }
  // Status comes from the receive batch, not straight from the port.
  vcan::PortStatus port = channel->rx->status();
  if (port.bus_error) {
    return canERR_DRIVER;
  }
  unsigned long word = 0;
  // Exactly one of the three state bits is set.
  switch (port.state) {
    case vcan::BusState::kBusOff:
      word |= canSTAT_BUS_OFF;
      break;
    case vcan::BusState::kErrorPassive:
      word |= canSTAT_ERROR_PASSIVE;
      break;
    case vcan::BusState::kErrorActive:
      word |= canSTAT_ERROR_ACTIVE;
      break;
  }
  // Either counter at 96 or more adds the warning bit unless the state is bus-off: tx 100 and rx 0
  // while error passive gives passive plus warning.
  if (port.state != vcan::BusState::kBusOff && (port.tx_errors >= 96 || port.rx_errors >= 96)) {
    word |= canSTAT_ERROR_WARNING;
  }
  if (port.rx_pending > 0) {
    word |= canSTAT_RX_PENDING;
  }
  if (port.overrun) {
    word |= canSTAT_SW_OVERRUN;
  }
  *flags = word;
  return canOK;
}

canStatus canClose(canHandle handle) {
  // Checked here because canClose does not go through lookup.
  if (!g_initialized.load()) {
    return canERR_NOTINITIALIZED;
  }
  // The port detaches when the last call using the channel has returned.
  return table().remove(handle) ? canOK : canERR_INVHANDLE;
}

}  // extern "C"
