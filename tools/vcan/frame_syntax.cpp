/*
 * Converts between vcan frames and their text forms, and reads numbers from the command line.
 * parseFrame reads ID#DATA into a Frame and fails on the first problem it finds. parseNumber and
 * parseStatus both go through parseInBase, which accepts only a whole string within a range.
 * formatFrame writes one watch line, beginning with the frame's UTC time.
 */
#include "tools/vcan/frame_syntax.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vcantool {
namespace {

// Returns -1 for a character that is not a hex digit, so callers test the result against 0.
int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

}  // namespace

velnor::Result<vcan::Frame> parseFrame(const std::string& text) {
  auto hash = text.find('#');
  if (hash == std::string::npos) {
    return velnor::fail("expected ID#DATA, e.g. 123#11223344 or 123#R");
  }
  std::string id_text = text.substr(0, hash);
  // The digit count alone picks the format: "7FF" is an 11-bit id, and "000007FF" is a 29-bit id
  // with the same value.
  if (id_text.size() != 3 && id_text.size() != 8) {
    return velnor::fail("identifier must have 3 (11-bit) or 8 (29-bit) hex digits");
  }
  vcan::Frame frame;
  frame.extended = id_text.size() == 8;
  for (char c : id_text) {
    int v = hexValue(c);
    if (v < 0) {
      return velnor::fail("identifier '" + id_text + "' is not hexadecimal");
    }
    frame.id = frame.id * 16 + static_cast<std::uint32_t>(v);
  }
  if (frame.id > (frame.extended ? vcan::kExtendedIdMask : vcan::kStandardIdMask)) {
    return velnor::fail("identifier '" + id_text + "' out of range");
  }
  std::string data = text.substr(hash + 1);
  // An R as the first data character makes the frame remote, with a length but no data bytes:
  // "123#R5" gives dlc 5, and "123#R" gives 0.
  if (!data.empty() && (data[0] == 'R' || data[0] == 'r')) {
    frame.remote = true;
    // Rejects R9, RX and anything longer than two characters, such as R12.
    if (data.size() > 2 || (data.size() == 2 && (data[1] < '0' || data[1] > '8'))) {
      return velnor::fail("remote frame: R or R0..R8");
    }
    frame.dlc = data.size() == 2 ? static_cast<std::uint8_t>(data[1] - '0') : 0;
    return frame;
  }
  std::size_t i = 0;
  // frame.dlc counts the bytes stored so far. Dots are skipped only where a pair may start, so
  // "11.22" gives 2 bytes, while "1.1" fails because the '.' is read as the second digit. The
  // 8-byte limit is checked before a ninth byte is written.
  while (i < data.size()) {
    if (data[i] == '.') {
      ++i;
      continue;
    }
    if (frame.dlc == 8) {
      return velnor::fail("more than 8 data bytes");
    }
    if (i + 1 >= data.size() || hexValue(data[i]) < 0 || hexValue(data[i + 1]) < 0) {
      return velnor::fail("data must be pairs of hex digits");
    }
    frame.data[frame.dlc++] =
        static_cast<std::uint8_t>(hexValue(data[i]) * 16 + hexValue(data[i + 1]));
    i += 2;
  }
  return frame;
}

namespace {

std::optional<long long> parseInBase(const std::string& text, int base, long long min,
                                     long long max) {
  // strtoll would skip leading whitespace, so it is refused here first.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
    return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, base);
  // errno catches a value beyond long long, end equal to the start catches no digits, and a
  // nonzero *end catches trailing text such as "12x".
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<long long> parseNumber(const std::string& text, long long min, long long max) {
  return parseInBase(text, 10, min, max);
}

std::optional<std::int32_t> parseStatus(const std::string& text) {
  // Only a leading "0x" selects hex, so "-0x5" is read in base 10 and fails at the x. The range
  // keeps -13 as it is, while a hex value above INT32_MAX comes back negative through the 32-bit
  // cast.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  auto value = parseInBase(text, hex ? 16 : 10, INT32_MIN, UINT32_MAX);
  if (!value) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

std::string formatFrame(const vcan::Frame& frame) {
  // FILETIME to Unix time: 100 ns ticks since 1601.
  constexpr std::uint64_t kEpochDelta = 11644473600ull * 10'000'000ull;
  // Times before the Unix epoch print as 1970-01-01 00:00:00.
  std::uint64_t ticks = frame.time > kEpochDelta ? frame.time - kEpochDelta : 0;
  std::time_t seconds = static_cast<std::time_t>(ticks / 10'000'000ull);
  // The remainder is in 100 ns ticks, so 1234567 ticks past the second print as .123456.
  unsigned micros = static_cast<unsigned>((ticks % 10'000'000ull) / 10);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char line[160];
  int n =
      std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%06u  ", utc.tm_year + 1900,
                    utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
  std::string out(line, static_cast<std::size_t>(n));
  // An error frame prints no identifier, flags or data.
  if (frame.error) {
    return out + "---  E  [0]";
  }
  std::snprintf(line, sizeof line, frame.extended ? "%08" PRIX32 : "%03" PRIX32, frame.id);
  out += line;
  std::string flags;
  if (frame.remote) {
    flags += 'R';
  }
  if (frame.extended) {
    flags += 'X';
  }
  out +=
      "  " + (flags.empty() ? std::string("-") : flags) + "  [" + std::to_string(frame.dlc) + "]";
  if (!frame.remote) {
    // At most 8 bytes are printed even if dlc is larger, though the length shows dlc; a remote
    // frame shows its length only.
    for (int i = 0; i < frame.dlc && i < 8; ++i) {
      std::snprintf(line, sizeof line, " %02X", frame.data[i]);
      // The first byte gets an extra space, which separates the data by two spaces from "[n]".
      out += (i == 0 ? " " : "") + std::string(line);
    }
  }
  return out;
}

}  // namespace vcantool
