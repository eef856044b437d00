// What the benches that repeat a run in processes of their own print: the
// machine's load average beside the figures, and a figure's min/median/max
// over the runs.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace velnor_bench {

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
inline std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// One line: `what`, then the min, median and max of field(run) over the
// runs (at least one), each printed with `format`.
template <typename T, typename Run, typename Field>
void printSpread(const std::vector<Run>& runs, const char* what, Field field, const char* format) {
  std::vector<T> values;
  for (const Run& run : runs) {
    values.push_back(static_cast<T>(field(run)));
  }
  std::sort(values.begin(), values.end());
  const std::string line =
      std::string("  %-36s min ") + format + "  median " + format + "  max " + format + "\n";
  std::printf(line.c_str(), what, values.front(), values[values.size() / 2], values.back());
}

}  // namespace velnor_bench
