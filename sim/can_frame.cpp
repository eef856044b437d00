/*
 * Builds frames for the simulated board and renders them as text for logs and test output.
 */
#include "sim/can_frame.h"

#include <cstdio>

namespace daxo {

Frame makeFrame(std::uint16_t id, std::initializer_list<std::uint8_t> bytes) {
  Frame f;
  f.id = id;
  for (std::uint8_t b : bytes) {
    // Bytes after the eighth are dropped, so len never goes above 8.
    if (f.len == 8) {
      break;
    }
    f.data[f.len++] = b;
  }
  return f;
}

Frame makeRemote(std::uint16_t id, std::uint8_t len) {
  Frame f;
  f.id = id;
  f.rtr = true;
  f.len = len;
  return f;
}

std::string toString(const Frame& frame) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%03x%s [%u]", frame.id, frame.rtr ? " RTR" : "",
                        static_cast<unsigned>(frame.len));
  std::string out(buf, static_cast<std::size_t>(n));
  // A remote frame's data is not printed, and at most 8 bytes are printed even if len is larger.
  if (!frame.rtr) {
    for (std::size_t i = 0; i < frame.len && i < 8; ++i) {
      std::snprintf(buf, sizeof buf, " %02x", frame.data[i]);
      out += buf;
    }
  }
  return out;
}

}  // namespace daxo
