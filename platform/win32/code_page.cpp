// Code-page conversion. The ANSI code page is UTF-8, so every supported code
// page converts between UTF-8 and UTF-16. Invalid input (bad UTF-8, lone
// surrogates) fails with ERROR_NO_UNICODE_TRANSLATION when the caller asks
// for it, and is otherwise replaced by U+FFFD, one per maximal invalid
// subsequence, as Windows does.
#include <cstring>
#include <string>

#include "platform/win32/win32.h"

namespace {

// Stands in for every invalid UTF-8 sequence and every lone surrogate unless the caller asked for
// failure.
constexpr char32_t kReplacement = 0xFFFD;

// All four accepted code pages are converted as UTF-8; any other value fails with
// ERROR_INVALID_PARAMETER.
bool supportedCodePage(UINT code_page) {
  return code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_THREAD_ACP ||
         code_page == CP_UTF8;
}

// Decodes one UTF-8 sequence at text[0..length). Sets *consumed to the bytes
// used (the maximal subpart when invalid) and returns the code point, or -1.
long decodeUtf8(const unsigned char* text, std::size_t length, std::size_t* consumed) {
  // The caller guarantees length >= 1. Because *consumed starts at 1, an invalid lead byte is
  // skipped on its own and yields one U+FFFD.
  const unsigned char lead = text[0];
  *consumed = 1;
  if (lead < 0x80)
    return lead;
  std::size_t needed;
  char32_t value;
  // Only the second byte gets a narrower range. For example, E0 80 80 fails at its second byte,
  // which drops an overlong form.
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0F;
    if (lead == 0xE0)
      low = 0xA0;  // no overlong forms
    if (lead == 0xED)
      high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Bytes 80..C1 and F5..FF can never start a sequence; C0 and C1 could only start overlong
    // two-byte forms.
    return -1;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    // A sequence cut off by the end of input reports the bytes accepted so far. Trailing E2 82
    // consumes 2 bytes and gives one replacement.
    if (i >= length)
      return -1;
    const unsigned char byte = text[i];
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (byte < min || byte > max)
      return -1;
    value = (value << 6) | (byte & 0x3F);
    *consumed = i + 1;
  }
  return static_cast<long>(value);
}

bool checkDest(const void* dest, int dest_size) {
  // A size of zero asks only for the needed size, so dest may then be null.
  return dest_size >= 0 && (dest_size == 0 || dest != nullptr);
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_bytes, LPWSTR dest,
                        int dest_chars) {
  if (!supportedCodePage(code_page) || source == nullptr || source_bytes == 0 ||
      source_bytes < -1 || !checkDest(dest, dest_chars)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminating NUL is converted too, so it is part of the output and of the count.
  const std::size_t length =
      source_bytes == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(source_bytes);
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  std::u16string out;
  // Each input byte yields at most one UTF-16 unit; a 4-byte sequence yields two. The reserve is
  // therefore enough.
  out.reserve(length);
  for (std::size_t at = 0; at < length;) {
    std::size_t used;
    long code = decodeUtf8(bytes + at, length - at, &used);
    at += used;
    if (code < 0) {
      if (flags & MB_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      code = kReplacement;
    }
    // For U+1F600, code - 0x10000 is 0xF600, which gives D83D then DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  const int needed = static_cast<int>(out.size());
  if (dest_chars == 0)
    return needed;
  // The whole result is built before this check, so nothing is written to a buffer that is too
  // small.
  if (needed > dest_chars) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dest, out.data(), out.size() * sizeof(char16_t));
  return needed;
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_chars, LPSTR dest,
                        int dest_bytes, LPCSTR default_char, LPBOOL used_default) {
  // UTF-8 has no unmappable characters, so Windows refuses these two for it.
  if (!supportedCodePage(code_page) || source == nullptr || source_chars == 0 ||
      source_chars < -1 || !checkDest(dest, dest_bytes) ||
      (code_page == CP_UTF8 && (default_char != nullptr || used_default != nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t length;
  if (source_chars == -1) {
    length = 0;
    while (source[length] != 0)
      ++length;
    ++length;
  } else {
    length = static_cast<std::size_t>(source_chars);
  }
  bool replaced = false;
  std::string out;
  // A single unit encodes to at most 3 bytes, and a surrogate pair (two units) to 4 bytes.
  out.reserve(length * 3);
  for (std::size_t i = 0; i < length; ++i) {
    char32_t code = source[i];
    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low unit is then
    // skipped.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < length && source[i + 1] >= 0xDC00 &&
        source[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (source[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      if (flags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      code = kReplacement;
      replaced = true;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  // Only reachable for the non-UTF-8 code pages, and it is set even when the buffer check below
  // then fails.
  if (used_default != nullptr)
    *used_default = replaced ? TRUE : FALSE;
  const int needed = static_cast<int>(out.size());
  if (dest_bytes == 0)
    return needed;
  if (needed > dest_bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dest, out.data(), out.size());
  return needed;
}
