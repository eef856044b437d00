// The simulated board started on a virtual bus for a test, waited for until
// every node's boot-up frame is on the bus (silent ones send none), with a listen-only spy that was
// there before the board and has read past the boot-up frames.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vcan/vcan.h"
#include "sim/bus_runner.h"

namespace velnor_test {

struct StartedBoard {
  std::shared_ptr<vcan::Bus> bus;
  std::unique_ptr<vcan::Port> spy;
  std::unique_ptr<daxo::BusRunner> board;
};

// Starts `nodes` on bus `number` (under the current bus prefix); false with
// the reason in `error` when the bus, the spy or the board cannot be had or a
// node's boot-up frame does not come within a generous time.
bool startBoard(int number, std::vector<daxo::NodeSpec> nodes, StartedBoard& out,
                std::string& error, const std::string& spy_label = "test spy");

}  // namespace velnor_test
