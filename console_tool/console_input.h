// Number and line input for the console tool's prompts, read the way scanf
// ("%d", "%lx") and a line read see a line-buffered standard input: white
// space (newlines included) before a number is skipped, the number ends at
// the first other character, which stays pending.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Where prompt input comes from: the console by default; tests put a string
// source in its place.
class LineInput {
 public:
  virtual ~LineInput() = default;
  // The next byte, waiting for a new line when none is pending; -1 at end.
  virtual int peek() = 0;
  virtual int get() = 0;
  // Drops what is pending of the current line, newline included.
  virtual void discardLine() = 0;
};

// The input in use (never null). Console thread only.
LineInput& lineInput();
// Replaces the input (null restores the console); for tests.
void setLineInput(LineInput* input);

// "%d": a signed decimal number. Nothing when no number could be read (the
// offending byte stays pending). A number beyond the 32-bit range reads as
// the nearest 32-bit value, which every caller's range refuses.
std::optional<std::int64_t> readDecimal();

// "%lx": a hexadecimal number with optional sign and "0x". Nothing when no
// number could be read. Values that need more than 32 bits read as a value
// above 0xFFFFFFFF so that a caller's range check refuses them.
std::optional<std::uint64_t> readHex();

// One line without its end (newline, carriage return, or both).
// Nothing at end of input before any byte.
std::optional<std::string> readLine();

// Drops the pending input of the current line.
void discardPendingInput();

// Input from a fixed text, for tests.
class StringLineInput : public LineInput {
 public:
  explicit StringLineInput(std::string text) : text_(std::move(text)) {}
  int peek() override;
  int get() override;
  void discardLine() override;
  // What is still unread.
  std::string rest() const { return text_.substr(pos_); }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};
