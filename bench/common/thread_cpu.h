// CPU and wake-ups per thread of a process, read from /proc: utime+stime
// and the name (comm) of each task from /proc/<pid>/task/<tid>/stat and
// comm, its voluntary and involuntary context switches (each one a time the
// thread stopped running, so about one per wake-up) from .../status. Works
// for this process (its own pid) and for another one, such as an X server.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velnor_bench {

struct ThreadSample {
  pid_t tid = 0;
  std::string name;
  double cpuSeconds = 0;
  std::uint64_t contextSwitches = 0;  // voluntary + nonvoluntary
};

struct ProcessSample {
  double cpuSeconds = 0;  // the whole process, threads that ended included
  std::vector<ThreadSample> threads;

  // The thread `tid`, or null when it was not there.
  const ThreadSample* thread(pid_t tid) const;
};

// The process `pid` and its threads now; empty (cpuSeconds 0, no threads)
// when it cannot be read.
ProcessSample sampleProcess(pid_t pid);

// One thread's share between two samples of the same process.
struct ThreadUsage {
  pid_t tid = 0;
  std::string name;
  double cpuSeconds = 0;
  std::uint64_t contextSwitches = 0;
};

// Threads present in `after`, with what each used since `before` (all it
// used, for a thread that started in between).
std::vector<ThreadUsage> threadUsage(const ProcessSample& before, const ProcessSample& after);

// The calling thread's id, as /proc names its task.
pid_t currentThreadId();

}  // namespace velnor_bench
