// A recorder in front of the CANlib stand-in. The test program exports its
// own definitions of the CANlib calls that the server makes; the dynamic
// linker binds the server library to them, and each records the call (all
// but those of the receive rounds) and forwards it to the stand-in
// (RTLD_NEXT). Lets a
// test see the open sequence, the bit timing passed, the order of closes,
// writes and recoveries, and make one call fail.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pimbry_test {

struct CanCall {
  std::string function;
  int handle = 0;          // canOpenChannel: the channel number
  std::vector<long> args;  // the remaining arguments (pointers as 0 or 1)
  long result = 0;
};

void spyClear();
std::vector<CanCall> spyCalls();
std::vector<CanCall> spyCalls(const std::string& function);
// The handle that canOpenChannel returned for `channel` last, or -1.
int spyHandleOfChannel(int channel);
// The next call of `function` fails with `status` without reaching the
// stand-in. Any CANlib call the server makes can fail; a name the server
// never calls throws std::invalid_argument.
void spyFailNext(const std::string& function, int status);
// Runs `action` once, right after the next recorded call of `function`
// (canOpenChannel, canBusOn, canClose, ...) has gone through.
void spyAfterNext(const std::string& function, std::function<void(int handle)> action);

}  // namespace pimbry_test
