// A writer of text into a fixed buffer with the few number forms the
// decoders print (decimal, lowercase hexadecimal plain or padded, two hex
// digits per byte from a table), in place of a printf call per field: the
// decoders turn thousands of frames a second into text. Output that would
// not fit is cut at the buffer's end, never written past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace text_writer_detail {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// Two lowercase hex digits for every byte. Outside the writer: clang cannot
// run the constructor of a class nested in one that is still incomplete.
struct ByteTable {
  char pairs[256][2];
  constexpr ByteTable() : pairs() {
    for (int i = 0; i < 256; ++i) {
      pairs[i][0] = kHexDigits[i >> 4];
      pairs[i][1] = kHexDigits[i & 0xF];
    }
  }
  const char* operator[](std::uint8_t i) const { return pairs[i]; }
};

}  // namespace text_writer_detail

template <std::size_t Capacity>
class TextWriter {
 public:
  const char* data() const { return text_; }
  std::size_t size() const { return size_; }
  std::string str() const { return std::string(text_, size_); }

  TextWriter& text(const char* s, std::size_t n) {
    if (n > Capacity - size_)
      n = Capacity - size_;
    std::memcpy(text_ + size_, s, n);
    size_ += n;
    return *this;
  }
  template <std::size_t N>
  TextWriter& lit(const char (&s)[N]) {
    return text(s, N - 1);
  }
  TextWriter& cstr(const char* s) { return text(s, std::strlen(s)); }
  TextWriter& ch(char c) { return text(&c, 1); }

  // "%d"
  TextWriter& dec(std::int64_t value) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    const bool negative = value < 0;
    std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    do {
      *--p = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
      *--p = '-';
    return text(p, static_cast<std::size_t>(end - p));
  }

  // "%0<width>d" for width 2 or 3 (clock fields); wider values as they are.
  TextWriter& dec0(unsigned value, unsigned width) {
    if (width == 3 && value < 100)
      ch('0');
    if (value < 10)
      ch('0');
    return dec(value);
  }

  // "%x", or "%0<width>x" / "%<width>x" (padded with '0' or ' ').
  TextWriter& hex(std::uint32_t value, unsigned width = 0, char pad = '0') {
    char digits[8];
    int n = 0;
    do {
      digits[7 - n++] = kHexDigits[value & 0xF];
      value >>= 4;
    } while (value != 0);
    for (unsigned i = static_cast<unsigned>(n); i < width; ++i)
      ch(pad);
    return text(digits + 8 - n, static_cast<std::size_t>(n));
  }

  // "%02x"
  TextWriter& hex2(std::uint8_t byte) { return text(kByteHex[byte], 2); }

 private:
  static constexpr const char* kHexDigits = text_writer_detail::kHexDigits;
  static constexpr text_writer_detail::ByteTable kByteHex{};

  char text_[Capacity];
  std::size_t size_ = 0;
};
