/*
 * Gives a test its own bus prefix and registry path. The constructor saves the earlier values of
 * VELNOR_VCAN_PREFIX and VELNOR_REGISTRY and then sets both. The destructor removes the test's bus
 * segments and folder first, and only then restores the saved values, so the removal runs under
 * the test's own prefix.
 */
#include "tests/support/private_environment.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/vcan/vcan.h"
#include "tests/support/suite_segments.h"

namespace velnor_test {
namespace {

// Gives nothing for an unset variable, so restore can tell an unset variable from an empty one.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

std::string uniqueTag() {
  static const long long started = std::chrono::steady_clock::now().time_since_epoch().count();
  static std::atomic<int> count{0};
  // Two tags in one process differ by the count. Two processes differ by pid, or by the clock
  // reading taken on the first call when a pid comes round again.
  return std::to_string(getpid()) + "-" + std::to_string(started) + "-" + std::to_string(count++);
}

PrivateEnvironment::PrivateEnvironment(const std::string& kind)
    : previous_prefix_(variable("VELNOR_VCAN_PREFIX")),
      previous_registry_(variable("VELNOR_REGISTRY")) {
  const std::string tag = uniqueTag();
  folder_ = (std::filesystem::temp_directory_path() / (kind + "-" + tag)).string();
  // A failure to create the folder is ignored, and the variables are set all the same.
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  prefix_ = suiteSegmentPrefix(kind);
  registry_ = folder_ + "/registry";
  setenv("VELNOR_VCAN_PREFIX", prefix_.c_str(), 1);
  setenv("VELNOR_REGISTRY", registry_.c_str(), 1);
}

PrivateEnvironment::~PrivateEnvironment() {
  // Every segment under the prefix is ours. They are named under the current
  // prefix: ours, while we remove them.
  setenv("VELNOR_VCAN_PREFIX", prefix_.c_str(), 1);
  // Unlinks every bus number from 0 to kMaxBusNumber, whether or not the test used it.
  for (int bus = 0; bus <= vcan::kMaxBusNumber; ++bus)
    vcan::unlinkBus(bus);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  restore("VELNOR_VCAN_PREFIX", previous_prefix_);
  restore("VELNOR_REGISTRY", previous_registry_);
}

}  // namespace velnor_test
