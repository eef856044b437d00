// libFuzzer target for the simulated board's store file parser. A parse
// either fails with a message or gives images that format to text that
// parses to the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/parameter_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto images = daxo::parseStoreText(text);
  if (!images) {
    if (images.message().empty()) {
      std::abort();
    }
    return 0;
  }
  const auto again = daxo::parseStoreText(daxo::formatStoreText(*images));
  if (!again || *again != *images) {
    std::abort();
  }
  return 0;
}
