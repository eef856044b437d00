/*
 * Checks the node list, opens the virtual bus, attaches one port per node, and only then starts
 * one thread per node. Each thread loops, giving its node the time and received frames and writing
 * what the node sends. Each slot's mutex is shared between that slot's thread and withNode. stop
 * raises stopping_, joins every thread, and only then drops the ports. Threads start only after
 * every port is attached, so a failed attach leaves no thread running.
 */
#include "sim/bus_runner.h"

#include <algorithm>
#include <set>

#include "canopen/identifiers.h"

namespace daxo {

Frame fromBus(const vcan::Frame& frame) {
  Frame f;
  // Only the low 11 bits of the identifier are kept. len is capped at 8 so the copy stays inside
  // data, and a remote frame's bytes are not copied.
  f.id = static_cast<std::uint16_t>(frame.id & 0x7FF);
  f.rtr = frame.remote;
  f.len = std::min<std::uint8_t>(frame.dlc, 8);
  if (!f.rtr) {
    std::copy_n(frame.data, f.len, f.data.begin());
  }
  return f;
}

vcan::Frame toBus(const Frame& frame) {
  vcan::Frame f;
  f.id = frame.id;
  f.remote = frame.rtr;
  f.dlc = frame.len;
  if (!frame.rtr) {
    // The DLC is passed through unchanged, but at most 8 bytes are copied.
    std::copy_n(frame.data.begin(), std::min<std::uint8_t>(frame.len, 8), f.data);
  }
  return f;
}

velnor::Result<std::unique_ptr<BusRunner>> BusRunner::start(int bus, std::vector<NodeSpec> nodes) {
  // The whole list is checked before the bus is opened, so a bad list fails with nothing attached.
  // ids holds the ids seen so far so that a duplicate is caught.
  std::set<std::uint8_t> ids;
  for (const NodeSpec& spec : nodes) {
    if (spec.nodeId < 1 || spec.nodeId > velnor::canopen::kMaxNodeId ||
        !ids.insert(spec.nodeId).second) {
      return velnor::fail("node id " + std::to_string(spec.nodeId) + " is invalid or given twice");
    }
    if (!DaxoNode::validVersion(spec.options.version)) {
      return velnor::fail("invalid version text for node " + std::to_string(spec.nodeId));
    }
  }
  std::string why;
  std::shared_ptr<vcan::Bus> handle = vcan::Bus::open(bus, &why);
  if (!handle) {
    return velnor::fail("cannot open bus " + std::to_string(bus) + ": " + why);
  }
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<BusRunner> runner(new BusRunner(handle));
  for (NodeSpec& spec : nodes) {
    auto slot = std::make_unique<Slot>(spec.nodeId, std::move(spec.options));
    vcan::AttachOptions attach;
    attach.on_bus = true;
    attach.label = "daxo node " + std::to_string(spec.nodeId);
    slot->port = handle->attach(attach, &why);
    if (!slot->port) {
      // The ports attached so far detach with the runner.
      return velnor::fail("cannot attach node " + std::to_string(spec.nodeId) + " to bus " +
                          std::to_string(bus) + ": " + why);
    }
    runner->slots_.push_back(std::move(slot));
  }
  for (auto& slot : runner->slots_) {
    Slot& s = *slot;
    // Each thread holds a raw runner pointer and a reference to its slot. Both stay valid because
    // slots_ does not change from here on and stop joins the threads before the runner is
    // destroyed.
    s.thread = std::thread([r = runner.get(), &s] { r->run(s); });
  }
  return runner;
}

BusRunner::~BusRunner() {
  stop();
}

void BusRunner::stop() {
  // A second stop running at the same time waits here until the first has joined everything. A
  // later call finds no joinable thread and resets ports that are already empty.
  std::lock_guard lock(stopMutex_);
  stopping_ = true;
  for (auto& slot : slots_) {
    if (slot->thread.joinable()) {
      slot->thread.join();
    }
  }
  // Ports are reset only after every thread has been joined, because each thread uses its port
  // without holding a lock.
  for (auto& slot : slots_) {
    slot->port.reset();  // detaches
  }
}

Millis BusRunner::now() const {
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - epoch_);
}

// slots_ is searched without a lock because it is fixed after start. Only the matching slot's
// mutex is taken, so fn holds back just that one node thread.
bool BusRunner::withNode(std::uint8_t nodeId, const std::function<void(DaxoNode&)>& fn) {
  for (auto& slot : slots_) {
    if (slot->node.nodeId() == nodeId) {
      std::lock_guard lock(slot->mutex);
      fn(slot->node);
      return true;
    }
  }
  return false;
}

std::vector<std::uint8_t> BusRunner::nodeIds() const {
  std::vector<std::uint8_t> ids;
  for (const auto& slot : slots_) {
    ids.push_back(slot->node.nodeId());
  }
  return ids;
}

void BusRunner::run(Slot& slot) {
  // out carries the frames produced under the lock in one pass to the unlocked writes at the start
  // of the next pass.
  std::vector<Frame> out;
  std::optional<Millis> due;
  {
    std::lock_guard lock(slot.mutex);
    out = slot.node.powerOn(now());
    due = slot.node.nextDue();
  }
  // The port reads and writes happen outside the slot mutex, so withNode only waits for the node
  // update and never for a read timeout.
  while (!stopping_) {
    // A board recovers from bus off on its own, whether or not it has
    // something to send.
    if (slot.port->status().state == vcan::BusState::kBusOff) {
      slot.port->reset(false);
    }
    for (const Frame& f : out) {
      if (slot.port->write(toBus(f)) == vcan::WriteResult::kBusOff) {
        slot.port->reset(false);
      }
    }
    out.clear();
    int sleep_ms = kMaxSleepMs;
    if (due) {
      // One millisecond is added so tick finds the due time already reached. A due time 5 ms ahead
      // gives a 6 ms wait, a past due time gives 0, and anything beyond 20 ms is capped.
      sleep_ms =
          static_cast<int>(std::clamp<std::int64_t>((*due - now()).count() + 1, 0, kMaxSleepMs));
    }
    vcan::Frame received;
    const bool got = slot.port->read(received, sleep_ms) == vcan::ReadResult::kFrame;
    std::lock_guard lock(slot.mutex);
    // tick runs on every pass, with or without a frame, so heartbeats, window checks and delayed
    // answers go out on time. Error frames and extended frames are ignored.
    out = slot.node.tick(now());
    if (got && !received.error && !received.extended) {
      std::vector<Frame> answer = slot.node.onFrame(fromBus(received));
      out.insert(out.end(), answer.begin(), answer.end());
    }
    due = slot.node.nextDue();
  }
}

}  // namespace daxo
