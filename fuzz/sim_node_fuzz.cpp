// libFuzzer target for the simulated board's frame handling: every 10 input
// bytes are one received frame (identifier, flags, DLC, data) and a clock
// step. The node must never crash and must only send well-formed frames.
#include <cstdint>
#include <cstdlib>

#include "sim/daxo_node.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint8_t kNode = 5;
  daxo::DaxoNode node(kNode);
  node.powerOn(daxo::Millis(0));
  // Identifiers the node listens to, so most inputs reach its protocols.
  constexpr std::uint16_t kIds[] = {0x000,         0x080,         0x600 + kNode, 0x700 + kNode,
                                    0x280 + kNode, 0x380 + kNode, 0x200 + kNode, 0x605 + 1};
  std::int64_t now = 0;
  for (std::size_t at = 0; at + 10 <= size; at += 10) {
    const std::uint8_t* p = data + at;
    daxo::Frame f;
    f.id = kIds[p[0] & 7];
    f.rtr = (p[0] & 0x80) != 0;
    f.len = static_cast<std::uint8_t>((p[0] >> 3) & 0x0F);
    if (f.len > 8) {
      f.len = 8;
    }
    for (int i = 0; i < 8; ++i) {
      f.data[static_cast<std::size_t>(i)] = p[1 + i];
    }
    now += p[9];
    std::vector<daxo::Frame> out = node.tick(daxo::Millis(now));
    std::vector<daxo::Frame> answer = node.onFrame(f);
    out.insert(out.end(), answer.begin(), answer.end());
    for (const daxo::Frame& sent : out) {
      if (sent.len > 8 || (sent.id & 0x7F) != kNode ||
          ((sent.id & 0x780) == 0x580 && sent.len != 8)) {
        std::abort();
      }
    }
  }
  return 0;
}
