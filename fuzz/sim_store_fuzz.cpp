// libFuzzer target for the simulated board's store file parser. A parse
// either fails with a message or gives images that format to text that
// parses to the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/parameter_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::map<std::uint8_t, daxo::StoredImage> images;
  std::string error;
  if (!daxo::parseStoreText(text, images, error)) {
    if (error.empty()) {
      std::abort();
    }
    return 0;
  }
  std::map<std::uint8_t, daxo::StoredImage> again;
  if (!daxo::parseStoreText(daxo::formatStoreText(images), again, error) || again != images) {
    std::abort();
  }
  return 0;
}
