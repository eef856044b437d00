// libFuzzer target for the type-library text parser: any input either parses
// or fails with a message naming the line; it never crashes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/com.h"

// guid.cpp falls back to ProgIDs; the parser never reaches that path.
HRESULT CLSIDFromProgID(LPCOLESTR, LPCLSID) {
  return CO_E_CLASSSTRING;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto model = velnor::typelib::parse(text);
  if (!model && model.message().rfind("line ", 0) != 0)
    std::abort();
  return 0;
}
