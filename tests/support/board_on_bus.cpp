/*
 * Starts a simulated board on a virtual bus for a test and returns only after every non-silent
 * node has sent its boot-up frame. The spy port is attached before the board starts so that no
 * boot-up frame is missed. The loop then reads from the spy against one shared deadline, crossing
 * off each node whose frame appears and ignoring all other frames. `out` is written only on
 * success.
 */
#include "tests/support/board_on_bus.h"

#include <chrono>
#include <set>

namespace velnor_test {
namespace {

// Long enough for a loaded machine; only a fault reaches it.
constexpr auto kBootTimeout = std::chrono::seconds(30);

// A boot-up frame is taken to be a data frame of one zero byte on id 0x700 plus the node id, for
// nodes 1..0x7F. For example, id 0x705 gives node 5, while 0x700 itself is refused.
bool isBootUp(const vcan::Frame& frame, std::uint8_t* node) {
  if (frame.remote || frame.dlc != 1 || frame.data[0] != 0 || frame.id <= 0x700 || frame.id > 0x77F)
    return false;
  *node = static_cast<std::uint8_t>(frame.id - 0x700);
  return true;
}

}  // namespace

bool startBoard(int number, std::vector<daxo::NodeSpec> nodes, StartedBoard& out,
                std::string& error, const std::string& spy_label) {
  // Duplicate node ids collapse in the set, so one boot-up frame satisfies all of them.
  std::set<std::uint8_t> waiting;
  for (const daxo::NodeSpec& node : nodes)
    if (!node.options.silent)  // a silent node sends no boot-up either
      waiting.insert(node.nodeId);
  StartedBoard started;
  started.bus = vcan::Bus::open(number, &error);
  if (!started.bus)
    return false;
  vcan::AttachOptions spy;
  spy.on_bus = true;
  spy.listen_only = true;
  spy.label = spy_label;
  started.spy = started.bus->attach(spy, &error);
  if (!started.spy)
    return false;
  velnor::Result<std::unique_ptr<daxo::BusRunner>> board =
      daxo::BusRunner::start(number, std::move(nodes));
  if (!board.ok()) {
    error = board.message();
    return false;
  }
  started.board = std::move(board).value();
  // The time left is recomputed before each read, so kBootTimeout bounds the whole wait rather
  // than each read.
  const auto deadline = std::chrono::steady_clock::now() + kBootTimeout;
  while (!waiting.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    vcan::Frame frame;
    if (left.count() <= 0 ||
        started.spy->read(frame, static_cast<int>(left.count())) != vcan::ReadResult::kFrame) {
      // The error names the lowest id still waiting, which may not be the only one missing.
      error = "no boot-up frame from node " + std::to_string(*waiting.begin()) + " on bus " +
              std::to_string(number);
      return false;
    }
    std::uint8_t node = 0;
    if (isBootUp(frame, &node))
      waiting.erase(node);
  }
  out = std::move(started);
  return true;
}

}  // namespace velnor_test
