/*
 * Samples per-thread CPU time and context switches from /proc for any pid, so a benchmark can take
 * one ProcessSample before a run and one after, and let threadUsage subtract them thread by
 * thread. Each figure comes from reading a whole /proc file into a string and parsing it. A file
 * that cannot be read gives an empty string, and so a zero figure rather than an error.
 */
#include "bench/common/thread_cpu.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace velnor_bench {

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// utime + stime of a stat file, in seconds: the 14th and 15th fields, that
// is the 12th and 13th after the command's closing parenthesis (the command
// may hold blanks and parentheses itself).
double statCpuSeconds(const std::string& stat) {
  // Searching from the end finds the command's last closing parenthesis even when the name holds
  // one, and parsing starts two characters later, past the parenthesis and a blank: "7 (a) b) S
  // ..." starts at "S".
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 > stat.size())
    return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12)
      utime = std::strtoull(field.c_str(), nullptr, 10);
    else if (i == 13)
      stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  // The fields are in clock ticks: 250 utime plus 50 stime at 100 ticks per second gives 3.0 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::uint64_t contextSwitches(const std::string& status) {
  std::istringstream lines(status);
  std::uint64_t total = 0;
  for (std::string line; std::getline(lines, line);) {
    // Both counters are summed, and a line that matches neither prefix adds nothing.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      total += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
  }
  return total;
}

}  // namespace

const ThreadSample* ProcessSample::thread(pid_t tid) const {
  for (const ThreadSample& t : threads) {
    if (t.tid == tid)
      return &t;
  }
  return nullptr;
}

ProcessSample sampleProcess(pid_t pid) {
  ProcessSample sample;
  const std::string base = "/proc/" + std::to_string(pid);
  sample.cpuSeconds = statCpuSeconds(readFile(base + "/stat"));
  DIR* tasks = opendir((base + "/task").c_str());
  if (tasks == nullptr)
    return sample;
  while (const dirent* entry = readdir(tasks)) {
    const pid_t tid = static_cast<pid_t>(std::atol(entry->d_name));
    // The "." and ".." entries parse to 0 and are skipped.
    if (tid <= 0)
      continue;
    const std::string task = base + "/task/" + entry->d_name;
    ThreadSample t;
    t.tid = tid;
    t.name = readFile(task + "/comm");
    if (!t.name.empty() && t.name.back() == '\n')
      t.name.pop_back();
    t.cpuSeconds = statCpuSeconds(readFile(task + "/stat"));
    t.contextSwitches = contextSwitches(readFile(task + "/status"));
    sample.threads.push_back(std::move(t));
  }
  closedir(tasks);
  return sample;
}

std::vector<ThreadUsage> threadUsage(const ProcessSample& before, const ProcessSample& after) {
  std::vector<ThreadUsage> usage;
  for (const ThreadSample& t : after.threads) {
    const ThreadSample* earlier = before.thread(t.tid);
    ThreadUsage u;
    u.tid = t.tid;
    u.name = t.name;
    // A thread missing from before subtracts 0, so all it used since it started counts. Threads
    // that ended before after was taken are not listed.
    u.cpuSeconds = t.cpuSeconds - (earlier != nullptr ? earlier->cpuSeconds : 0);
    u.contextSwitches = t.contextSwitches - (earlier != nullptr ? earlier->contextSwitches : 0);
    usage.push_back(std::move(u));
  }
  return usage;
}

pid_t currentThreadId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

}  // namespace velnor_bench
