// Fixed-buffer text for the port's lines: formatting that cuts a text too
// long for its buffer at a character boundary, and the time prefix of lines.
#pragma once

#include <cstddef>

#include "gui_tool/port/can_message.h"

// vsnprintf into buf; a text that does not fit is cut before the first
// UTF-8 sequence that would not fit whole. Always terminated when size > 0.
// Returns the length written.
std::size_t formatCut(char* buf, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Appends to a fixed buffer; what does not fit is cut as formatCut cuts.
class LineBuilder {
 public:
  LineBuilder(char* buf, std::size_t size) : buf_(buf), size_(size) {
    if (size_ > 0)
      buf_[0] = '\0';
  }
  void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Plain text, and " %02x" per byte, without going through printf.
  void addText(const char* text);
  void addSpacedHex(const unsigned char* bytes, int count);
  // "%0*x" of value with at least minDigits digits, and "%d".
  void addHex(unsigned value, int minDigits);
  void addDecimal(int value);
  void addChar(char c);
  std::size_t length() const { return used_; }

 private:
  char* buf_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// The local time of msg as "hh:mm:ss.mmm", with " dd.mm.yyyy" when showDate;
// kTimePrefixSize holds either.
constexpr std::size_t kTimePrefixSize = 40;
void formatTimePrefix(const CCanMessage& msg, bool showDate, char (&out)[kTimePrefixSize]);
void formatTimePrefix(const FILETIME& ts, bool showDate, char (&out)[kTimePrefixSize]);
