/*
 * Turns bytes from a swappable LineInput into the numbers and lines that the prompts ask for.
 * Every reader goes through lineInput(), which is the console by default and a StringLineInput in
 * tests. Readers peek before they get, so the byte that ends a number stays pending for the next
 * read.
 */
#include "console_tool/console_input.h"

#include <cctype>
#include <cstdint>

#include "platform/base/hex_digit.h"
#include "platform/win32/console.h"

namespace {

class ConsoleLineInput : public LineInput {
 public:
  int peek() override { return velnorConsolePeekLineChar(); }
  int get() override { return velnorConsoleGetLineChar(); }
  void discardLine() override { velnorConsoleDiscardLine(); }
};

ConsoleLineInput consoleInput;
// Starts as the console. setLineInput swaps it, and a null puts the console back, so lineInput()
// never dereferences null.
LineInput* currentInput = &consoleInput;

// peek and get return -1 at end of input; the sign check keeps that value away from isspace.
bool isSpace(int c) {
  return c >= 0 && std::isspace(static_cast<unsigned char>(c));
}

void skipSpace(LineInput& in) {
  while (isSpace(in.peek()))
    in.get();
}

// Reads an optional sign; true when it was '-'.
bool readSign(LineInput& in) {
  const int c = in.peek();
  if (c == '-' || c == '+') {
    in.get();
    return c == '-';
  }
  return false;
}

}  // namespace

LineInput& lineInput() {
  return *currentInput;
}

void setLineInput(LineInput* input) {
  currentInput = input ? input : &consoleInput;
}

std::optional<std::int64_t> readDecimal() {
  LineInput& in = lineInput();
  skipSpace(in);
  const bool negative = readSign(in);
  if (!std::isdigit(in.peek()))
    return std::nullopt;
  std::int64_t value = 0;
  // Accumulation stops growing at 2^32, so a long run of digits cannot overflow. For example,
  // 99999999999 caps at 4294967296 and comes back as INT32_MAX, and -99999999999 comes back as
  // INT32_MIN.
  constexpr std::int64_t kLimit = std::int64_t{1} << 32;
  while (in.peek() >= 0 && std::isdigit(in.peek())) {
    value = value * 10 + (in.get() - '0');
    if (value > kLimit)
      value = kLimit;
  }
  value = negative ? -value : value;
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return value;
}

std::optional<std::uint64_t> readHex() {
  LineInput& in = lineInput();
  skipSpace(in);
  const bool negative = readSign(in);
  bool digits = false;
  // A leading 0 counts as a digit on its own, so "0x" with nothing after it reads as 0 with the
  // prefix consumed; "-1" later becomes 0xFFFFFFFF.
  if (in.peek() == '0') {
    in.get();
    digits = true;
    if (in.peek() == 'x' || in.peek() == 'X')
      in.get();
  }
  constexpr std::uint64_t kTooBig = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  while (velnor::hexDigitValue(in.peek()) >= 0) {
    value = value * 16 + static_cast<std::uint64_t>(velnor::hexDigitValue(in.get()));
    if (value > kTooBig)
      value = kTooBig;
    digits = true;
  }
  if (!digits)
    return std::nullopt;
  // As a 32-bit "%lx" reads it: a sign negates modulo 2^32.
  if (negative && value < kTooBig)
    value = (kTooBig - value) & 0xFFFFFFFFu;
  return value;
}

std::optional<std::string> readLine() {
  LineInput& in = lineInput();
  std::string line;
  int c = in.get();
  if (c < 0)
    return std::nullopt;
  // A line typed ahead in raw mode ends with the carriage return of Enter.
  while (c >= 0 && c != '\n' && c != '\r') {
    line.push_back(static_cast<char>(c));
    c = in.get();
  }
  // A CR LF pair counts as one line end, so the LF is not left to end an empty next line.
  if (c == '\r' && in.peek() == '\n')
    in.get();
  return line;
}

void discardPendingInput() {
  lineInput().discardLine();
}

int StringLineInput::peek() {
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

int StringLineInput::get() {
  const int c = peek();
  if (c >= 0)
    ++pos_;
  return c;
}

void StringLineInput::discardLine() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    if (c == '\n' || c == '\r')
      break;
  }
}
