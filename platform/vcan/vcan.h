// The virtual CAN bus. Bus N is one POSIX shared-memory segment named
// "/<prefix>N" ($VELNOR_VCAN_PREFIX, default "velnor-vcan-<uid>-"), so
// programs, servers and the simulated board in different processes of one
// user share one bus. A segment is used only when the effective user owns it
// and no group or other permission bit is set; its header is checked when it
// is mapped. The last participant to leave a bus removes its segment.
//
// A process opens a bus with Bus::open and attaches participants to it with
// Bus::attach. A frame written by one participant reaches every other
// participant that is on the bus (never its sender), in order, with a FILETIME
// time stamp (100 ns since 1601-01-01 UTC) taken at transmission. Each
// participant has a bounded receive ring of kRxRingFrames frames. A receiver
// that is taking frames (it took some within kDrainingMs) and whose ring is
// full holds the bus back, as a controller's overload frames would: writes
// are refused with WriteResult::kTxQueueFull until it has made room. One that
// has stopped taking frames, or listens only, falls behind instead: the
// oldest frames are dropped and its overrun flag is set. Frames written while
// a participant is off the bus count as lost to it too.
//
// Error model, per participant as on a real controller: a frame that no other
// participant acknowledges raises the writer's transmit error counter by 8
// (an error-passive writer stays at its count: the acknowledge exception), a
// successful frame lowers it by 1; an error frame received raises the receive
// error counter by 1, a good frame lowers it by 1. A counter at 128 or more
// makes the participant error passive; 256 or a forced bus off makes it bus off
// until its controller is reset (Port::reset). Error-passive participants still
// acknowledge; bus-off, off-bus and listen-only participants do not.
//
// Fault injection (Bus::inject and friends) lives in the segment, so a test
// or the vcan tool can fault a participant that another process owns. The
// driver stand-ins consume the status-carrying faults through Port::take_fault.
//
// Locking: one lock per bus, a word in the segment, guards the whole segment.
// Its holder is known by a token whose lock (on a byte of the segment file)
// the kernel drops when the holder's process ends, so a participant that
// dies holding it leaves the bus usable, and the slot of a dead process is
// reclaimed the same way (each participant holds a lock of its own for its
// life). Whatever bytes the lock word holds, every wait for it is bounded
// (kLockWaitMs): a lock that stays taken makes the call fail as "bus
// unusable" (WriteResult::kBusError, ReadResult::kBusError,
// PortStatus::bus_error, -1 counts) instead of hanging. A participant whose
// slot is no longer its own (its bytes were overwritten) finds its bus
// unusable in the same way; the calls that take a time-out wait it out first
// (a negative one for kLockWaitMs), so a caller that loops on them is paced
// as by a stuck lock instead of spinning.
// All methods of Bus and Port are thread-safe; a Port may be used by several
// threads at once (one reading, others writing).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/thread_safety.h"

namespace vcan {

// Per participant: 100 ms at 650,000 frames/s, 1.5 MiB of ring.
inline constexpr std::size_t kRxRingFrames = 65536;
inline constexpr int kMaxParticipants = 16;  // per bus
inline constexpr int kMaxBusNumber = 255;    // buses 0..255
inline constexpr std::uint32_t kStandardIdMask = 0x7FF;
inline constexpr std::uint32_t kExtendedIdMask = 0x1FFFFFFF;
inline constexpr std::uint16_t kErrorPassiveLimit = 128;
inline constexpr std::uint16_t kBusOffLimit = 256;
// A fault count that never runs out (until Bus::clear_faults).
inline constexpr std::uint32_t kForever = 0xFFFFFFFF;

// One CAN frame. Bytes of data past dlc are zero in every received frame.
struct Frame {
  std::uint32_t id = 0;   // 11-bit, or 29-bit when extended
  bool extended = false;  // 29-bit identifier
  bool remote = false;    // remote transmission request; dlc is the requested length
  bool error = false;     // error frame: id, dlc and data carry nothing
  std::uint8_t dlc = 0;   // 0..8
  std::uint8_t data[8] = {};
  std::uint64_t time = 0;  // FILETIME form; set by write, ignored on input
};

enum class BusState : std::uint8_t { kErrorActive, kErrorPassive, kBusOff };

enum class WriteResult {
  kOk,            // delivered to every other participant on the bus, acknowledged
  kNoAck,         // sent, but nobody acknowledged it (no other participant on the bus)
  kTxQueueFull,   // refused (an injected fault, or a full ring of a receiver taking frames)
  kBusOff,        // refused: the writer is bus off
  kOffBus,        // refused: the writer is not on the bus, or is listen-only
  kInvalidFrame,  // refused: dlc above 8 or identifier out of range
  kBusError,      // the bus segment is unusable (its lock is stuck or broken)
};

enum class ReadResult { kFrame, kTimeout, kBusError };

// Faults that a driver stand-in consumes one at a time through
// Port::takeFault (kTxQueueFull is consumed by Port::write itself).
enum class FaultKind : std::uint8_t {
  kTxQueueFull,       // next N writes give WriteResult::kTxQueueFull
  kReadFailure,       // next N reads of the stand-in fail with the status
  kWaitFailure,       // next N transmit-side waits (canWriteSync, NI-CAN wait for write success)
  kStateFailure,      // next N state calls (canReadStatus, NI-CAN receive-side wait for state)
  kWriteWaitTimeout,  // next N transmit-side waits run their full time-out, then time out
  kPendingTx,         // NI-CAN pending transmit count: reads N, N-1, ..., 1, then 0
  kCount
};

const char* toString(BusState state);
const char* toString(WriteResult result);
const char* toString(FaultKind kind);

// A participant's controller state as the stand-ins report it.
struct PortStatus {
  BusState state = BusState::kErrorActive;
  std::uint16_t tx_errors = 0;  // transmit error counter (0..256)
  std::uint16_t rx_errors = 0;  // receive error counter (0..255)
  bool overrun = false;         // frames were lost since the last clear_overrun/reset
  bool on_bus = false;
  bool listen_only = false;
  std::uint32_t rx_pending = 0;     // frames waiting in the receive ring
  bool read_fault_pending = false;  // a FaultKind::kReadFailure is waiting to be taken
  bool bus_error = false;           // the status could not be read: the bus is unusable
};

// What Port::receive took in one locked section.
struct Batch {
  std::size_t count = 0;  // frames stored
  PortStatus status;      // the participant's status right after taking them
};

struct Counters {
  std::uint64_t sent = 0;      // frames written (acknowledged or not)
  std::uint64_t no_ack = 0;    // of those, frames nobody acknowledged
  std::uint64_t received = 0;  // frames taken out of the receive ring
  std::uint64_t lost = 0;      // frames dropped by overrun, missed off the bus, flushed unread
  std::uint64_t restarts = 0;  // controller resets (Port::reset)
  std::uint64_t dropped = 0;   // ring entries that did not check out (corrupt), dropped
};

struct ParticipantInfo {
  int slot = 0;
  pid_t pid = 0;
  std::string label;  // given at attach, for the vcan tool's status
  PortStatus status;
  Counters counters;
  std::uint32_t faults[static_cast<int>(FaultKind::kCount)] = {};  // remaining counts
};

// Which participants of a bus a fault hits.
struct Target {
  enum class Kind : std::uint8_t { kAll, kSlot, kPid };
  Kind kind = Kind::kAll;
  int value = 0;
  static Target all() { return {}; }
  static Target slot(int s) { return {Kind::kSlot, s}; }
  static Target pid(pid_t p) { return {Kind::kPid, static_cast<int>(p)}; }
};

struct AttachOptions {
  bool on_bus = false;       // start on the bus (else call Port::set_on_bus)
  bool listen_only = false;  // receive only: never acknowledges, cannot write
  std::string label;         // shown by the vcan tool (truncated to 31 bytes)
};

class Segment;  // the mapped shared-memory segment (internal)
class Port;

// The segment name of bus `number` under the current prefix, e.g.
// "/velnor-vcan-1000-0".
std::string segmentName(int number);
// Removes the segment of bus `number` (tests clean up with this). Processes
// that still map it keep using their mapping. Returns false if there was none.
bool unlinkBus(int number);

// Removes the segment of bus `number` only when nobody can use it: its
// header or lock is broken, or no live participant is on it. `message` says
// what was found. kInUse leaves a working bus with participants alone.
enum class RemoveResult { kRemoved, kMissing, kInUse, kFailed };
RemoveResult removeUnusableBus(int number, std::string* message);

// A handle to one bus. Not itself a participant: it neither receives nor
// acknowledges frames.
class Bus : public std::enable_shared_from_this<Bus> {
 public:
  // Opens (creating on first use) bus `number` (0..kMaxBusNumber). Returns
  // null on failure and, when `error` is given, a text that says why.
  static std::shared_ptr<Bus> open(int number, std::string* error = nullptr);
  // Opens bus `number` only when its segment exists (queries never create
  // one); `missing` tells that case from a failure.
  static std::shared_ptr<Bus> openExisting(int number, std::string* error, bool* missing);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  int number() const { return number_; }

  // Attaches a new participant. Null when all kMaxParticipants slots are
  // taken by live processes, or when the bus is unusable (then `bus_error`
  // is set). The participant detaches when the Port is destroyed (only in
  // the process that attached it).
  std::unique_ptr<Port> attach(const AttachOptions& options = {}, std::string* error = nullptr,
                               bool* bus_error = nullptr);

  // -1 and an empty list when the bus is unusable.
  int participantCount();
  std::vector<ParticipantInfo> participants(std::string* error = nullptr);

  // Fault injection. Each returns the number of participants hit (-1: the
  // bus is unusable).
  // kTxQueueFull, kWriteWaitTimeout and kPendingTx ignore `status`.
  int inject(const Target& target, FaultKind kind, std::uint32_t count, std::int32_t status = 0);
  // Error passive raises the transmit error counter to 128, bus off to 256;
  // error active clears both counters and a bus off.
  int forceState(const Target& target, BusState state);
  int forceOverrun(const Target& target);
  // Puts `count` error frames into the receive rings of the targets.
  int injectErrorFrames(const Target& target, std::uint32_t count);
  // Clears every pending fault of the targets (not their controller state).
  int clearFaults(const Target& target);

  // The next `count` opens of this bus by a driver stand-in fail with `status`.
  bool failOpens(std::int32_t status, std::uint32_t count);
  // Called by a stand-in's open: consumes one open fault.
  std::optional<std::int32_t> takeOpenFault();
  std::uint32_t openFaultsRemaining();

 private:
  friend class Port;
  friend class BusTestHooks;  // test_hooks.h
  Bus(int number, std::shared_ptr<Segment> segment);
  // The segment to use now: a fresh one when the last participant removed
  // the one this handle had mapped (so a later participant meets the others
  // under the segment's name). Null when that fails.
  std::shared_ptr<Segment> liveSegment(bool create, std::string* error = nullptr);
  std::shared_ptr<Segment> current();
  int number_;
  velnor::Mutex segment_lock_;
  std::shared_ptr<Segment> segment_ VELNOR_GUARDED_BY(segment_lock_);
};

// One participant of a bus.
class Port {
 public:
  ~Port();  // detaches
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  int slot() const { return slot_; }
  int busNumber() const { return bus_->number(); }
  const std::shared_ptr<Bus>& bus() const { return bus_; }

  // Transmits a frame (its time field is ignored). Data past dlc is not sent.
  WriteResult write(const Frame& frame);

  // Waits up to timeout_ms (negative: forever) until no receiver holds the
  // bus back, i.e. until a write would not be refused for a full ring.
  // False when the time ran out or the bus is unusable.
  bool waitWritable(int timeout_ms);

  // Takes the oldest received frame, waiting up to timeout_ms (negative:
  // forever). kTimeout when none came in time. Ring entries that do not
  // check out are dropped (counters.dropped) and never returned.
  ReadResult read(Frame& out, int timeout_ms);

  // Takes up to `max` frames in order, in one locked section with the status
  // that goes with them, waiting up to timeout_ms (negative: forever) for the
  // first or, when `until` is given, until it holds of the status. A
  // receiver waiting on an empty ring is woken by the first frame at once;
  // the frames written while it wakes come with that one. With
  // `take_overrun` the overrun flag is cleared as it is reported in
  // batch.status.
  ReadResult receive(Frame* out, std::size_t max, int timeout_ms, Batch& batch,
                     const std::function<bool(const PortStatus&)>* until = nullptr,
                     bool take_overrun = false);

  // Whether a fault of `kind` may be waiting, without taking the bus lock;
  // only then is take_fault worth its lock.
  bool faultArmed(FaultKind kind) const;

  // Waits up to timeout_ms (negative: forever) until `done` is true of the
  // participant's status; `done` runs under the bus lock, so it must be quick
  // and must not call back into vcan. Wakes on every frame received and every
  // change of the participant's state or faults. Returns whether `done` came
  // true; `last` receives the status last looked at.
  bool wait(const std::function<bool(const PortStatus&)>& done, int timeout_ms,
            PortStatus* last = nullptr);

  PortStatus status();
  Counters counters();

  // Each of these returns false when the bus is unusable.
  bool setOnBus(bool on_bus);
  bool setListenOnly(bool listen_only);
  // Controller reset: error counters 0, error active, overrun cleared,
  // counters.restarts advanced; with flush_rx the receive ring is emptied.
  bool reset(bool flush_rx);
  bool clearErrorCounters();  // both counters 0; a bus off stays until reset
  bool clearOverrun();

  // Consumes one fault of `kind` aimed at this participant: its status, or
  // nothing when none is pending. For kPendingTx the value is the count
  // before this take.
  std::optional<std::int32_t> takeFault(FaultKind kind);

 private:
  friend class Bus;
  Port(std::shared_ptr<Bus> bus, std::shared_ptr<Segment> segment, int slot,
       std::uint32_t generation, int alive_fd);
  std::shared_ptr<Bus> bus_;
  std::shared_ptr<Segment> segment_;  // the one attached to
  int slot_;
  int alive_fd_;              // holds the slot's liveness lock for the Port's life
  std::uint32_t generation_;  // tells this attachment from a later one of the same slot
  pid_t pid_;                 // the attaching process; a forked child does not detach
};

inline constexpr int kLockWaitMs = 3000;  // longest wait for the bus lock
// A receiver that took frames this recently holds the bus back when its ring
// is full; one that did not falls behind (overrun).
inline constexpr int kDrainingMs = 100;

// Current UTC time in FILETIME form (100 ns since 1601-01-01).
std::uint64_t filetimeNow();

}  // namespace vcan
