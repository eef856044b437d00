// A sender that puts frames on a virtual bus as a bus does: each frame at
// its own due time, evenly spaced (47.6 us apart at 21,000 frames/s), the
// thread spinning on a monotonic clock to each due time rather than sleeping
// (a sleep ends late and then leaves the frames due meanwhile to go back to
// back). It runs pinned to one core, so that it does not share a core with
// what it feeds. The bursty feed, a sleep of 1 ms followed by the frames due
// meanwhile, is kept as a second case to compare with.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/vcan/vcan.h"

namespace velnor_bench {

enum class Feed {
  kEven,    // each frame at its due time
  kBursty,  // every millisecond, the frames due meanwhile back to back
};

const char* feedName(Feed feed);

// The core the sender is pinned to: $VELNOR_BENCH_SENDER_CPU, else the
// highest core this process may run on.
int senderCpu();

class PacedSender {
 public:
  // Fills in frame number `n` (its id, length and data).
  using MakeFrame = std::function<void(std::uint64_t n, vcan::Frame& frame)>;

  // Writes to `port` (not owned) at `framesPerSecond`, pinned to `cpu`
  // (-1: not pinned).
  PacedSender(vcan::Port& port, std::uint32_t framesPerSecond, Feed feed, int cpu,
              MakeFrame makeFrame);
  ~PacedSender();  // stops
  PacedSender(const PacedSender&) = delete;
  PacedSender& operator=(const PacedSender&) = delete;

  void start();
  void stop();

  // Frames the sender tried to write, and of those the ones the bus took
  // and the ones it refused.
  std::uint64_t offered() const { return written_ + refused_; }
  std::uint64_t written() const { return written_; }
  std::uint64_t refused() const { return refused_; }
  // Frames written more than 100 us after their due time (the sender was
  // held up, and the frames after it then come closer together).
  std::uint64_t late() const { return late_; }
  // Whether the thread runs on its core (false: pinning failed, or none
  // was asked for).
  bool pinned() const { return pinned_; }
  // The sender thread's CPU seconds (its spinning included), known once it
  // has stopped: by then /proc no longer lists the thread.
  double cpuSeconds() const { return cpuSeconds_; }

 private:
  void run();

  vcan::Port& port_;
  const std::uint32_t rate_;
  const Feed feed_;
  const int cpu_;
  const MakeFrame makeFrame_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> pinned_{false};
  std::atomic<double> cpuSeconds_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> refused_{0};
  std::atomic<std::uint64_t> late_{0};
};

}  // namespace velnor_bench
