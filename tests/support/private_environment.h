// A bus prefix and a registry of a test's own, so tests, and the programs
// they start, run side by side: VELNOR_VCAN_PREFIX and VELNOR_REGISTRY are
// set while the environment lives and restored when it goes, and what it
// leaves behind (bus segments, the registry, its folder) is removed then.
#pragma once

#include <optional>
#include <string>

namespace velnor_test {

// A word no other test process uses: the process id with the process's start
// time (ids come round again on a busy machine, and a killed run leaves its
// segments behind) and a count within the process.
std::string uniqueTag();

class PrivateEnvironment {
 public:
  // `kind` starts the names, so a leftover says which tests it came from.
  explicit PrivateEnvironment(const std::string& kind);
  ~PrivateEnvironment();
  PrivateEnvironment(const PrivateEnvironment&) = delete;
  PrivateEnvironment& operator=(const PrivateEnvironment&) = delete;

  // A folder of the environment's own; the registry file lives in it.
  const std::string& folder() const { return folder_; }
  const std::string& prefix() const { return prefix_; }
  const std::string& registry() const { return registry_; }
  // The two variables as NAME=value, for a child's environment.
  std::string prefixVariable() const { return "VELNOR_VCAN_PREFIX=" + prefix_; }
  std::string registryVariable() const { return "VELNOR_REGISTRY=" + registry_; }

 private:
  std::string folder_;
  std::string prefix_;
  std::string registry_;
  std::optional<std::string> previous_prefix_;
  std::optional<std::string> previous_registry_;
};

}  // namespace velnor_test
