// A peer on a virtual bus that plays one node for a test: a simulated board
// of its own answers every frame sent to it, and for each SDO request to the
// node (600h + node) the test's script says which frames go on the bus first
// and whether the board's own answer follows them. So a client meets frames
// that are not its answer (another command class, another node, a PDO,
// another object, a flood of them) in a known order before its answer, or
// instead of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcan/vcan.h"
#include "sim/daxo_node.h"

namespace velnor_test {

// A data frame whose length is the number of bytes given (at most 8).
vcan::Frame dataFrame(std::uint32_t id, std::initializer_list<std::uint8_t> bytes);

// One way a frame can look like the node's answer to an SDO request and not
// be it, as a row of a test table.
struct StrayAnswers {
  const char* what;
  std::vector<vcan::Frame> frames;
};
// The rows for `request` (an initiate upload or download to 600h + node):
// a frame of the other command class, of another node, a PDO, a request of
// another master, of another index or sub-index, too short, an abort of
// another object or node, each with the value DE AD BE EF, and last a flood
// of all of them.
std::vector<StrayAnswers> strayAnswers(const vcan::Frame& request);
// All of the rows' frames, in order.
std::vector<vcan::Frame> allStrayAnswers(const vcan::Frame& request);

struct PeerAnswer {
  std::vector<vcan::Frame> before;  // sent first, in this order
  bool board = true;                // then the board's own answer, if it gives one
};

class SdoPeer {
 public:
  // Runs on the peer's thread with the board held off; must not call back
  // into the peer.
  using Script = std::function<PeerAnswer(const vcan::Frame& request)>;

  // Attaches to bus `number` under the current bus prefix and powers the
  // board on as node `node`, whose boot-up then goes out. Null, with the
  // reason in `error`, when the bus or a place on it cannot be had.
  static std::unique_ptr<SdoPeer> start(int number, std::uint8_t node, std::string& error);
  ~SdoPeer();  // stops its thread and detaches
  SdoPeer(const SdoPeer&) = delete;
  SdoPeer& operator=(const SdoPeer&) = delete;

  // Any thread: the script for the requests from now on; an empty one
  // leaves the board alone.
  void setScript(Script script);
  // Runs fn on the board while the peer is held off.
  void withNode(const std::function<void(daxo::DaxoNode&)>& fn);

 private:
  SdoPeer(std::uint8_t node, std::unique_ptr<vcan::Port> port);
  void run();
  void send(const vcan::Frame& frame);

  const std::uint8_t node_id_;
  std::unique_ptr<vcan::Port> port_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;  // guards node_ and script_
  daxo::DaxoNode node_;
  Script script_;
  bool stop_ = false;  // under mutex_
  std::thread thread_;
};

}  // namespace velnor_test
