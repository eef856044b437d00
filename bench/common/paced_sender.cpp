/*
 * Runs a thread that writes frames to a vcan port, each at a due time derived from the start time
 * and the rate, and keeps counts of written, refused and late frames in atomics the caller reads.
 * start() launches run(), stop() raises the flag and joins, and run() records its own CPU time as
 * its last step.
 */
#include "bench/common/paced_sender.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <chrono>
#include <cstdlib>

namespace velnor_bench {

const char* feedName(Feed feed) {
  return feed == Feed::kEven ? "even" : "bursty";
}

// A set but empty variable counts as unset, and atoi gives 0 for text that is no number; -1 means
// the affinity mask could not be read.
int senderCpu() {
  if (const char* text = std::getenv("VELNOR_BENCH_SENDER_CPU"); text != nullptr && *text != '\0')
    return std::atoi(text);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
    return -1;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (CPU_ISSET(cpu, &allowed))
      return cpu;
  }
  return -1;
}

PacedSender::PacedSender(vcan::Port& port, std::uint32_t framesPerSecond, Feed feed, int cpu,
                         MakeFrame makeFrame)
    : port_(port),
      rate_(framesPerSecond),
      feed_(feed),
      cpu_(cpu),
      makeFrame_(std::move(makeFrame)) {}

PacedSender::~PacedSender() {
  stop();
}

void PacedSender::start() {
  thread_ = std::thread([this] { run(); });
}

// Joining only while joinable lets the destructor call this again after an explicit stop.
void PacedSender::stop() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
}

void PacedSender::run() {
  pthread_setname_np(pthread_self(), "paced sender");
  if (cpu_ >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu_, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration<double>(1.0 / rate_);
  const auto begin = clock::now();
  // Each due time is counted from begin, not from the previous frame, so a late frame does not
  // push the later ones back: at 21,000 frames/s frame 21,000 is still due one second after begin.
  const auto dueTime = [&](std::uint64_t n) {
    return begin + std::chrono::duration_cast<clock::duration>(period * static_cast<double>(n));
  };
  vcan::Frame frame;
  for (std::uint64_t n = 0; !stop_; ++n) {
    const auto due = dueTime(n);
    if (feed_ == Feed::kEven) {
      while (clock::now() < due) {
        // Spin: a sleep would end late.
      }
    } else if (clock::now() < due) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (clock::now() - due > std::chrono::microseconds(100))
      ++late_;
    // Cleared first so that fields makeFrame_ leaves unset are zero rather than the previous
    // frame's.
    frame = vcan::Frame{};
    makeFrame_(n, frame);
    if (port_.write(frame) == vcan::WriteResult::kOk)
      ++written_;
    else
      ++refused_;
  }
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  cpuSeconds_ = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace velnor_bench
