// Median and 99th percentile of a set of round-trip times.
#pragma once

#include <algorithm>
#include <vector>

namespace gui_port_bench {

struct RoundTrips {
  double median_us = 0;
  double p99_us = 0;
};

inline RoundTrips summarise(std::vector<double> us) {
  RoundTrips r;
  if (us.empty())
    return r;
  std::sort(us.begin(), us.end());
  r.median_us = us[us.size() / 2];
  r.p99_us = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  return r;
}

}  // namespace gui_port_bench
