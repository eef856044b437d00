// Conversions between the ANSI code page (UTF-8) and UTF-16.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32.h"

namespace {

// result and error are both taken right after the call.
struct Decoded {
  int result;
  DWORD error;
  std::u16string text;
};

// SetLastError(0) first, so a success reads 0 rather than an older code. The buffer holds 64
// UTF-16 units, and text is empty when the call fails with 0.
Decoded toWide(const std::string& bytes, DWORD flags) {
  SetLastError(0);
  WCHAR buffer[64] = {};
  int n =
      MultiByteToWideChar(CP_ACP, flags, bytes.data(), static_cast<int>(bytes.size()), buffer, 64);
  return {n, GetLastError(), std::u16string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0)};
}

// With MB_ERR_INVALID_CHARS any invalid UTF-8 fails the whole call with
// ERROR_NO_UNICODE_TRANSLATION; without it, invalid parts become U+FFFD. An overlong form, an
// encoded surrogate or a value above U+10FFFF gives one U+FFFD per byte (2, 3, 4), while a
// truncated but valid prefix such as E2 82 gives a single one.
TEST(MultiByteToWideChar, DecodesAndRejectsAsWindowsDoes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string strict;     // empty: MB_ERR_INVALID_CHARS fails
    std::u16string replacing;  // without the flag
  };
  const Case cases[] = {
      {"ascii", "KVCANserver+", u"KVCANserver+", u"KVCANserver+"},
      {"two and three bytes", "\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC", u"\u00E4\u20AC"},
      {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", u"\xD83D\xDE00"},
      {"stray continuation",
       "a\x80"
       "b",
       u"", u"a\uFFFDb"},
      {"overlong slash", "\xC0\xAF", u"", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated sequence", "x\xE2\x82", u"", u"x\uFFFD"},
  };
  for (const auto& c : cases) {
    Decoded strict = toWide(c.bytes, MB_ERR_INVALID_CHARS);
    if (c.strict.empty()) {
      EXPECT_EQ(strict.result, 0) << c.name;
      EXPECT_EQ(strict.error, ERROR_NO_UNICODE_TRANSLATION) << c.name;
    } else {
      EXPECT_EQ(strict.text, c.strict) << c.name;
    }
    // The replacing form is checked for every case, valid ones included.
    EXPECT_EQ(toWide(c.bytes, 0).text, c.replacing) << c.name;
  }
}

// A null buffer with size 0 returns the count needed and writes nothing.
TEST(MultiByteToWideChar, LengthConventions) {
  // -1: the terminator is converted and counted.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
  WCHAR out[4] = {u'x', u'x', u'x', u'x'};
  // CP_UTF8 gives the same as CP_ACP here, the ANSI code page being UTF-8.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, out, 4), 4);
  EXPECT_EQ(std::u16string(out), u"abc");

  SetLastError(0);
  WCHAR small[3];
  // Four units, terminator included, do not fit in three: the call returns 0 with
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, small, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  // A length of 0, a null input and code page 1252 are each refused.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, out, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 3, out, 4), 0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, out, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A surrogate without its partner fails under WC_ERR_INVALID_CHARS and otherwise becomes EF BF BD,
// the UTF-8 of U+FFFD. A proper pair becomes one four-byte sequence.
TEST(WideCharToMultiByte, EncodesAndHandlesLoneSurrogates) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string strict;  // empty: WC_ERR_INVALID_CHARS fails
    std::string replacing;
  };
  const Case cases[] = {
      {"ascii", u"Cannot open", "Cannot open", "Cannot open"},
      {"bmp", u"\u00E4\u20AC", "\xC3\xA4\xE2\x82\xAC", "\xC3\xA4\xE2\x82\xAC"},
      {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"lone high",
       u"a\xD83D"
       "b",
       "",
       "a\xEF\xBF\xBD"
       "b"},
      {"lone low", u"\xDE00", "", "\xEF\xBF\xBD"},
      {"high at end", u"z\xD800", "", "z\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    char buffer[64] = {};
    const int length = static_cast<int>(c.text.size());
    SetLastError(0);
    int n = WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, c.text.data(), length, buffer, 64,
                                nullptr, nullptr);
    if (c.strict.empty()) {
      EXPECT_EQ(n, 0) << c.name;
      EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << c.name;
    } else {
      EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.strict) << c.name;
    }
    n = WideCharToMultiByte(CP_ACP, 0, c.text.data(), length, buffer, 64, nullptr, nullptr);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.replacing) << c.name;
  }
}

// U+20AC takes three bytes plus the terminator, so 4 are needed and a 3-byte buffer fails. A
// non-null used-default pointer is refused with CP_UTF8, but CP_ACP accepts it and sets it FALSE,
// since nothing was replaced.
TEST(WideCharToMultiByte, LengthConventionsAndUtf8Restrictions) {
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);
  char out[4];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20AC", -1, out, 4, nullptr, nullptr), 4);
  EXPECT_STREQ(out, "\xE2\x82\xAC");
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20AC", -1, out, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  BOOL used = TRUE;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 4, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a", 1, out, 4, nullptr, &used), 1);
  EXPECT_FALSE(used);
}

}  // namespace
