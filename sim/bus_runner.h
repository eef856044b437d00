// Runs DAXO nodes on a virtual CAN bus: each node is a participant of its
// own (as each board has its own controller) served by a thread of its own,
// which feeds it the frames it receives and the time, and writes what it
// sends. Used by daxo-sim and, in-process, by end-to-end tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/vcan/vcan.h"
#include "sim/daxo_node.h"

namespace daxo {

struct NodeSpec {
  std::uint8_t nodeId = 0;
  NodeOptions options;
};

class BusRunner {
 public:
  // Attaches one participant per node to bus `bus` (under the current
  // VELNOR_VCAN_PREFIX) and powers the nodes on; each sends its boot-up
  // message once it is attached. Fails with the reason when the bus cannot
  // be opened, a node id is invalid or given twice, or no slot is free. Call
  // from any thread.
  static velnor::Result<std::unique_ptr<BusRunner>> start(int bus, std::vector<NodeSpec> nodes);

  // Stops and detaches (stop()).
  ~BusRunner();
  BusRunner(const BusRunner&) = delete;
  BusRunner& operator=(const BusRunner&) = delete;

  // Stops the node threads, waits for them and detaches from the bus.
  // Idempotent; must not be called from inside withNode.
  void stop();

  // Runs fn on the node with this id while its thread is held off, so tests
  // can read values or set faults (setSilent, addAbort, pinInput, ...) while
  // the node runs. Returns false when there is no such node. fn must not call
  // back into the runner.
  bool withNode(std::uint8_t nodeId, const std::function<void(DaxoNode&)>& fn);

  std::vector<std::uint8_t> nodeIds() const;

  // The longest a node thread sleeps without traffic; it wakes earlier when
  // the node has something due (DaxoNode::nextDue).
  static constexpr int kMaxSleepMs = 20;

 private:
  struct Slot {
    explicit Slot(std::uint8_t id, NodeOptions options) : node(id, std::move(options)) {}
    std::mutex mutex;  // guards node; held by the node thread while it feeds it, and by withNode
    DaxoNode node;
    std::unique_ptr<vcan::Port> port;  // written only by the node thread after start
    std::thread thread;
  };

  BusRunner(std::shared_ptr<vcan::Bus> bus) : bus_(std::move(bus)) {}
  void run(Slot& slot);
  Millis now() const;

  std::shared_ptr<vcan::Bus> bus_;
  std::vector<std::unique_ptr<Slot>> slots_;  // fixed after start
  const std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
  std::atomic<bool> stopping_{false};
  std::mutex stopMutex_;  // serialises stop()
};

// Converts between the node's frame and the bus's.
Frame fromBus(const vcan::Frame& frame);
vcan::Frame toBus(const Frame& frame);

}  // namespace daxo
