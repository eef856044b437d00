// The paced sender program run as a process of its own (see
// paced_sender_main.cpp): started attached to its bus, told to go, and its
// figures read when it ends, so that the benchmark's CPU figures of a tool's
// process hold nothing of the sender.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velnor_bench {

struct SenderFigures {
  std::uint64_t offered = 0, refused = 0, late = 0;
  bool pinned = false;
  double cpuSeconds = 0;
  std::uint64_t written() const { return offered - refused; }
};

class SenderProcess {
 public:
  // Starts the program at `path` with `args` and waits until it is on its
  // bus; false with the reason in `error`.
  bool start(const std::string& path, const std::vector<std::string>& args, std::string& error);
  ~SenderProcess();  // kills a sender that still runs

  // Starts the feed.
  void go();
  // Ends a feed without a time of its own (--seconds 0).
  void stop();
  // Waits for the feed's end; false when the sender failed.
  bool finish(SenderFigures& figures);

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;   // its standard input
  int output_ = -1;  // its standard output
};

// The arguments for `rate` frames/s for `seconds` (0: until stop()) on bus
// `bus` from core `cpu` (-1: not pinned), the frames (ID:HEXDATA) in turn.
std::vector<std::string> senderArgs(int bus, std::uint32_t rate, double seconds, int cpu,
                                    const std::vector<std::string>& frames, bool count = false,
                                    const char* feed = "even");

}  // namespace velnor_bench
