// libFuzzer target for the registry file parser. A parse either fails with a
// message or gives a tree that serializes to text that parses to the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const velnor::Result<velnor::registry::Key> root = velnor::registry::parse(text);
  if (!root.ok()) {
    if (root.message().empty())
      std::abort();
    return 0;
  }
  const std::string once = velnor::registry::serialize(root.value());
  const velnor::Result<velnor::registry::Key> again = velnor::registry::parse(once);
  if (!again.ok())
    std::abort();
  if (velnor::registry::serialize(again.value()) != once)
    std::abort();
  return 0;
}
