// Hooks into the bus for its tests; no program includes this header.
#pragma once

#include "platform/vcan/vcan.h"

namespace vcan {

class BusTestHooks {
 public:
  // For tests of a participant that dies inside a change: takes the bus lock
  // and returns without releasing it. The caller is expected to die.
  static void lockAndLeaveLocked(Bus& bus);
};

}  // namespace vcan
