#include "gui_tool/port/line_text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Cuts a text of `length` bytes that vsnprintf truncated to fit `size`, so
// that no UTF-8 sequence is left incomplete at its end.
std::size_t cutAtCharacter(char* buf, std::size_t size, int wanted) {
  if (wanted < 0) {
    buf[0] = '\0';
    return 0;
  }
  std::size_t length = static_cast<std::size_t>(wanted);
  if (length < size)
    return length;
  length = size - 1;
  // Step back over continuation bytes to the lead byte of the last sequence.
  std::size_t lead = length;
  while (lead > 0 && (static_cast<unsigned char>(buf[lead - 1]) & 0xC0) == 0x80)
    --lead;
  if (lead > 0) {
    const unsigned char first = static_cast<unsigned char>(buf[lead - 1]);
    std::size_t need = 1;
    if ((first & 0xE0) == 0xC0)
      need = 2;
    else if ((first & 0xF0) == 0xE0)
      need = 3;
    else if ((first & 0xF8) == 0xF0)
      need = 4;
    if (first >= 0xC0 && length - (lead - 1) < need)
      length = lead - 1;
  }
  buf[length] = '\0';
  return length;
}

}  // namespace

std::size_t formatCut(char* buf, std::size_t size, const char* format, ...) {
  if (size == 0)
    return 0;
  va_list args;
  va_start(args, format);
  const int wanted = std::vsnprintf(buf, size, format, args);
  va_end(args);
  return cutAtCharacter(buf, size, wanted);
}

void LineBuilder::add(const char* format, ...) {
  if (used_ + 1 >= size_)
    return;
  va_list args;
  va_start(args, format);
  const int wanted = std::vsnprintf(buf_ + used_, size_ - used_, format, args);
  va_end(args);
  used_ += cutAtCharacter(buf_ + used_, size_ - used_, wanted);
}

void LineBuilder::addText(const char* text) {
  while (*text != '\0' && used_ + 1 < size_)
    buf_[used_++] = *text++;
  if (size_ > 0)
    buf_[used_] = '\0';
}

void LineBuilder::addChar(char c) {
  if (used_ + 1 < size_) {
    buf_[used_++] = c;
    buf_[used_] = '\0';
  }
}

void LineBuilder::addHex(unsigned value, int minDigits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kDigits[value & 0x0F];
    value >>= 4;
  } while (value != 0);
  while (n < minDigits && n < 8)
    digits[n++] = '0';
  while (n > 0 && used_ + 1 < size_)
    buf_[used_++] = digits[--n];
  if (size_ > 0)
    buf_[used_] = '\0';
}

void LineBuilder::addDecimal(int value) {
  char digits[12];
  int n = 0;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0)
    digits[n++] = '-';
  while (n > 0 && used_ + 1 < size_)
    buf_[used_++] = digits[--n];
  if (size_ > 0)
    buf_[used_] = '\0';
}

void LineBuilder::addSpacedHex(const unsigned char* bytes, int count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < count && used_ + 3 < size_; ++i) {
    buf_[used_++] = ' ';
    buf_[used_++] = kDigits[bytes[i] >> 4];
    buf_[used_++] = kDigits[bytes[i] & 0x0F];
  }
  if (size_ > 0)
    buf_[used_] = '\0';
}

void formatTimePrefix(const FILETIME& ts, bool showDate, char (&out)[kTimePrefixSize]) {
  CCanMessage at;
  at.m_timestamp = ts;
  formatTimePrefix(at, showDate, out);
}

void formatTimePrefix(const CCanMessage& msg, bool showDate, char (&out)[kTimePrefixSize]) {
  // The local-time conversion costs far more than a frame's other work, and
  // frames come many to a second: each thread keeps the text of the last
  // UTC second it converted and changes only the milliseconds. The local
  // offset does not change within a second.
  struct Cached {
    std::uint64_t second = ~std::uint64_t{0};
    bool showDate = false;
    char text[kTimePrefixSize] = {};
  };
  thread_local Cached cached;
  const std::uint64_t ticks = static_cast<std::uint64_t>(msg.m_timestamp.dwHighDateTime) << 32 |
                              msg.m_timestamp.dwLowDateTime;
  const std::uint64_t second = ticks / 10000000u;
  const unsigned millisecond = static_cast<unsigned>(ticks / 10000u % 1000u);
  if (second != cached.second || showDate != cached.showDate) {
    SYSTEMTIME t{};
    msg.localTime(t);
    if (showDate) {
      formatCut(cached.text, sizeof cached.text, "%02d:%02d:%02d.%03d %02d.%02d.%04d", t.wHour,
                t.wMinute, t.wSecond, 0, t.wDay, t.wMonth, t.wYear);
    } else {
      formatCut(cached.text, sizeof cached.text, "%02d:%02d:%02d.%03d", t.wHour, t.wMinute,
                t.wSecond, 0);
    }
    cached.second = second;
    cached.showDate = showDate;
  }
  std::memcpy(out, cached.text, sizeof out);
  // "hh:mm:ss." is 9 characters; the milliseconds follow.
  out[9] = static_cast<char>('0' + millisecond / 100);
  out[10] = static_cast<char>('0' + millisecond / 10 % 10);
  out[11] = static_cast<char>('0' + millisecond % 10);
}
