// libFuzzer target for the console tool's prompt readers, fed from a string
// the way the tests feed them. The first input byte picks the readers in
// turn (two bits each); the rest is the typed text. Every number read is
// checked against strtoll/strtoull, and the text left pending must be what
// those leave.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "console_tool/console_input.h"
#include "platform/win32/console.h"

// The console is never read here: the string input stands in for it.
int velnorConsolePeekLineChar() {
  return -1;
}
int velnorConsoleGetLineChar() {
  return -1;
}
void velnorConsoleDiscardLine() {}

namespace {

void check(bool ok) {
  if (!ok)
    std::abort();
}

bool isSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// What "%d" gives for `text`, and how much of it is read on success.
std::optional<std::int64_t> referenceDecimal(const std::string& text, std::size_t* used) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i]))
    ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
    return std::nullopt;
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  *used = static_cast<std::size_t>(end - text.c_str());
  return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n;
}

// What "%lx" gives for `text` (a 32-bit value; anything wider reads as more
// than 0xFFFFFFFF).
std::optional<std::uint64_t> referenceHex(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  if (i >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i])))
    return std::nullopt;
  errno = 0;
  const unsigned long long n = std::strtoull(text.c_str() + i, nullptr, 16);
  if (errno == ERANGE || n > 0xFFFFFFFFull)
    return std::uint64_t{1} << 32;
  return negative ? (0x100000000ull - n) & 0xFFFFFFFFull : n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const unsigned ops = data[0];
  StringLineInput input(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  setLineInput(&input);
  for (int step = 0; step < 16 && !input.rest().empty(); ++step) {
    const std::string before = input.rest();
    switch ((ops >> (2 * (step % 4))) & 3) {
      case 0: {
        std::size_t used = 0;
        const auto expected = referenceDecimal(before, &used);
        const auto got = readDecimal();
        check(got == expected);
        if (got)
          check(input.rest() == before.substr(used));
        break;
      }
      case 1: {
        const auto got = readHex();
        check(got == referenceHex(before));
        if (got && *got > 0xFFFFFFFFull)
          check(*got == std::uint64_t{1} << 32);
        break;
      }
      case 2: {
        const auto line = readLine();
        check(line && line->find_first_of("\r\n") == std::string::npos);
        check(before.compare(0, line->size(), *line) == 0);
        break;
      }
      default:
        discardPendingInput();
        break;
    }
    // A failed number read leaves its byte pending, as the prompts do.
    if (input.rest() == before)
      discardPendingInput();
    check(input.rest().size() < before.size());
  }
  setLineInput(nullptr);
  return 0;
}
