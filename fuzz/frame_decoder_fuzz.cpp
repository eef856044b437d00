// libFuzzer target for the console tool's received-frame decoder: every 20
// input bytes are one frame as the server reports it (16-bit identifier,
// flag, length 0..255, eight data bytes) and its time stamp. The console
// block and the log line must be whole and hold nothing but printable text,
// whatever the bus sent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console_tool/frame_decoder.h"

namespace {

void check(bool ok) {
  if (!ok)
    std::abort();
}

// Printable ASCII and newlines.
bool printable(const std::string& text) {
  for (unsigned char c : text)
    if (c != '\n' && (c < 0x20 || c >= 0x7F))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at + 20 <= size; at += 20) {
    const std::uint8_t* p = data + at;
    ReceivedMessage m{};
    m.cobID = static_cast<std::int16_t>(p[0] | (p[1] << 8));
    m.rtr = p[2] & 1;
    m.len = p[3];
    std::memcpy(m.data, p + 4, 8);
    std::uint64_t ticks = 0;
    std::memcpy(&ticks, p + 12, 8);
    m.timestamp.dwLowDateTime = static_cast<DWORD>(ticks);
    m.timestamp.dwHighDateTime = static_cast<DWORD>(ticks >> 32);

    const std::string block = formatMessage(m, static_cast<std::int32_t>(at / 20));
    check(block.rfind("=> Recvd msg# ", 0) == 0);
    check(block.size() >= 2 && block.compare(block.size() - 2, 2, "\n\n") == 0);
    check(printable(block));

    const std::string line = formatLogLine(m);
    check(!line.empty() && line.find('\n') == line.size() - 1);
    check(printable(line));
  }
  return 0;
}
