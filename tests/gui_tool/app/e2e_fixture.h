// End-to-end fixture: a private registry with the real servers, a private
// virtual bus 0 with two simulated boards (nodes 16 and 5) and a listening
// spy, and the real trellan program driven through its automation socket.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcan/vcan.h"
#include "sim/bus_runner.h"
#include "tests/gui_tool/app/trellan_session.h"
#include "tests/support/private_environment.h"

namespace trellan_test {

constexpr const char kSelection[] = "Interface selection";
constexpr const char kPort0[] = "CAN Port Interface 0";

class TrellanE2E : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers the servers (Pimbry unless only_ostrel, Ostrel when built).
  void registerServers(bool pimbry, bool ostrel);
  // Starts trellan with the fixture's environment (without the variables
  // named in `unset`); fails the test if it does not come up.
  TrellanSession& startTrellan(const std::vector<std::string>& extra_env = {},
                               const std::vector<std::string>& unset = {});
  // Opens the port selected in the port list and waits for its window.
  void openSelectedPort(const std::string& caption);
  // Stores `password` with the real `trellan --set-password` from a pipe.
  void setPassword(const std::string& password);

  // Frames on the bus as the spy sees them, until `last` or the time-out.
  std::vector<vcan::Frame> framesUntil(std::uint32_t last, int timeout_ms = 10000);
  // The next frame with this identifier, or none within the time.
  std::optional<vcan::Frame> nextFrameWithId(std::uint32_t id, int timeout_ms = 10000);
  void drainSpy();
  // Asks `done` again after each idle of the program until it holds or a
  // generous time has passed: for effects of frames that reach the program
  // on its receive thread, which an idle GUI thread does not cover.
  bool eventually(const std::function<bool()>& done);

  std::unique_ptr<velnor_test::PrivateEnvironment> environment_;
  std::string dir_;
  std::string registry_;
  std::string settings_;
  std::string prefix_;
  std::unique_ptr<daxo::BusRunner> board_;
  std::shared_ptr<vcan::Bus> bus_;
  std::unique_ptr<vcan::Port> spy_;
  std::unique_ptr<TrellanSession> session_;
};

// Trellan with only Pimbry registered, started with port 0's window open.
class PortWindowE2E : public TrellanE2E {
 protected:
  void SetUp() override {
    TrellanE2E::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    registerServers(true, false);
  }
  TrellanSession& startWithPort() {
    TrellanSession& t = startTrellan();
    openSelectedPort(kPort0);
    return t;
  }
};

// Runs a program to its end with stdin from `input`; its exit status.
int runWithInput(const std::vector<std::string>& argv, const std::string& input,
                 const std::vector<std::string>& env);

}  // namespace trellan_test
