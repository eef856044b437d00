#include "can_server/nican/ni_bus_params.h"

#include "can_server/core/bus_text.h"

std::optional<std::string> niObjectNameFromBusName(const char* name_bus) {
  const char* object = textAfterColon(name_bus);
  if (object == nullptr)
    return std::nullopt;
  return std::string(object);
}

NiBusParams niParseBusParameters(const char* parameters) {
  NiBusParams params;
  int baud = 0;
  int queue = 0;
  const char* p = parameters;
  // "%d %d": the second number is read only after the first; the blank of
  // the format matches any white space, which readDecimal skips as well.
  if (readDecimal(p, &baud)) {
    params.baudRate_bps = static_cast<std::uint32_t>(baud);
    if (readDecimal(p, &queue))
      params.readQueueLength = static_cast<std::uint32_t>(queue);
  }
  return params;
}
