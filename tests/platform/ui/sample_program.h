// Runs the sample program (tests/platform/ui/ui_sample.cpp) in a process of its own
// with the automation socket, and talks to it through the line protocol.
#pragma once

#include "tests/support/automation_client.h"
#include "tests/support/child_process.h"

#include <string>
#include <vector>

namespace velnor::ui::test {

class SampleProgram {
 public:
  ~SampleProgram();
  // Starts it with VELNOR_UI=`backend` (and the caller's other settings) and
  // connects once it reports its first window through VELNOR_UI_READY_FD.
  bool start(const std::string& path, const std::string& backend);
  // Sends one request and returns the reply lines, the last one "ok" or "err ...".
  std::vector<std::string> request(const std::string& line);
  // The first reply line of a request that must succeed ("" when there is none).
  std::string ok(const std::string& line);
  // Waits for the program to end; its exit status, or -1 when it did not exit.
  int wait();

 private:
  std::string dir_;
  std::string socket_path_;
  velnor_test::ChildProcess child_;  // killed and collected if it still runs
  test_support::AutomationClient client_;
};

bool has(const std::string& line, const std::string& part);

}  // namespace velnor::ui::test
