// Trellan's windows run in this process on a GUI thread of their own, over
// the real Pimbry server on a private virtual bus, driven through the
// automation interface; a feeder puts frames on the bus. Used by the stress
// test and the benchmark.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/ui/automation/automation.h"
#include "platform/vcan/vcan.h"
#include "tests/support/private_environment.h"

namespace trellan_test {

class InProcessTrellan {
 public:
  // Sets up a private registry and bus prefix, registers Pimbry with regsvr,
  // reads no settings (`dir` has none) and starts the program's loop (WinMain) on a GUI thread,
  // under the user-interface backend `ui` ("headless", or "gtk" with a display).
  bool start(const std::string& dir, const std::string& regsvr, const std::string& pimbry,
             const char* ui = "headless");
  // Ends the program: "Close" with Yes, then joins the GUI thread.
  ~InProcessTrellan();

  // Opens port 0 from the selection window; its window, or null.
  HWND openPort0();
  // Answers the close question with Yes; true when the window went.
  bool closePort(HWND port);
  // Sets the log file through "Save data to file setup" and switches it;
  // true once the setup window has closed.
  bool setLogging(HWND port, const std::string& path, bool on);
  // The GUI thread's CPU time so far, in seconds.
  double guiCpuSeconds() const;
  // The GUI thread's id, as /proc/self/task names it.
  pid_t guiThreadId() const { return gui_tid_; }
  HWND selection() const { return selection_; }

 private:
  std::unique_ptr<velnor_test::PrivateEnvironment> environment_;
  std::thread gui_;
  HWND selection_ = nullptr;
  std::atomic<int> exit_code_{-1};
  std::atomic<pid_t> gui_tid_{0};
};

// Writes frames onto bus 0 from a thread of its own, at `rate` frames per
// second (0: as fast as the bus takes them), until stopped. A rate comes in
// bursts: every millisecond, the frames due meanwhile back to back.
class FrameFeeder {
 public:
  explicit FrameFeeder(std::uint32_t frames_per_second);
  ~FrameFeeder();  // stops
  bool start();
  void stop();
  std::uint64_t written() const { return written_; }
  std::uint64_t refused() const { return refused_; }
  // The feeding thread's CPU time, in seconds; known once it has stopped.
  double cpuSeconds() const { return cpu_seconds_; }

 private:
  void run();

  const std::uint32_t rate_;
  std::unique_ptr<vcan::Port> port_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> refused_{0};
  double cpu_seconds_ = 0;  // written by the feeding thread as it ends
};

// The number of lines of a text file.
std::uint64_t countLines(const std::string& path);

}  // namespace trellan_test
