// libFuzzer target for the registry file parser. A parse either fails with a
// message or gives a tree that serializes to text that parses to the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  velnor::registry::Key root;
  std::string error;
  if (!velnor::registry::parse(text, &root, &error)) {
    if (error.empty())
      std::abort();
    return 0;
  }
  const std::string once = velnor::registry::serialize(root);
  velnor::registry::Key again;
  if (!velnor::registry::parse(once, &again, &error))
    std::abort();
  if (velnor::registry::serialize(again) != once)
    std::abort();
  return 0;
}
