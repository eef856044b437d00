// Command line of daxo-sim, parsed without side effects so that tests can
// feed it argument lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "sim/daxo_node.h"

namespace daxo {

struct SimOptions {
  int bus = -1;
  std::vector<std::uint8_t> nodes;
  std::string storePath;  // empty: stored values live as long as the process
  std::string version = NodeOptions{}.version;
  bool silent = false;
  std::vector<AbortRule> aborts;
  int delayMs = 0;
  bool help = false;
};

// Parses the arguments after the program name: the options, or a one-line
// reason for bad input.
velnor::Result<SimOptions> parseSimOptions(const std::vector<std::string>& args);

// The usage text, ending in a newline.
std::string simUsage();

}  // namespace daxo
