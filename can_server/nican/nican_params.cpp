#include "can_server/nican/nican_params.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// One "%d" conversion: leading white space, an optional sign, decimal digits.
// Advances *text past what was read. A number beyond the range of int is
// clamped rather than left to the undefined behaviour of sscanf.
bool readDecimal(const char** text, int* out) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(*text, &end, 10);
  if (end == *text)
    return false;
  if (value > INT_MAX)
    value = INT_MAX;
  if (value < INT_MIN)
    value = INT_MIN;
  *out = static_cast<int>(value);
  *text = end;
  return true;
}

}  // namespace

std::optional<std::string> niObjectNameFromBusName(const char* name_bus) {
  const char* colon = std::strchr(name_bus, ':');
  if (colon == nullptr)
    return std::nullopt;
  return std::string(colon + 1);
}

NiBusParams niParseBusParameters(const char* parameters) {
  NiBusParams params;
  int baud = 0;
  int queue = 0;
  const char* p = parameters;
  // "%d %d": the second number is read only after the first; the blank of
  // the format matches any white space, which strtol skips as well.
  if (readDecimal(&p, &baud)) {
    params.baudRate_bps = static_cast<std::uint32_t>(baud);
    if (readDecimal(&p, &queue))
      params.readQueueLength = static_cast<std::uint32_t>(queue);
  }
  return params;
}
