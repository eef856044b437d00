/*
 * Converts text between UTF-16 and UTF-8 through the Win32 conversion calls, and folds ASCII case
 * for registry and resource names. Folding changes only A to Z, so other bytes, including UTF-8
 * sequences, stay as they are.
 */
#include "platform/com/text.h"

namespace velnor::com {

std::optional<std::string> toUtf8(const WCHAR* text) {
  if (text == nullptr)
    return std::nullopt;
  if (text[0] == 0)
    return std::string();
  // Passing length -1 makes the size query count the terminator, which is removed again after the
  // second call.
  int bytes =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0)
    return std::nullopt;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), bytes, nullptr, nullptr);
  out.pop_back();  // the terminator
  return out;
}

std::u16string toUtf16(std::string_view text) {
  if (text.empty())
    return {};
  const int length = static_cast<int>(text.size());
  // The length is given explicitly, so no terminator is counted and the second call fills the
  // buffer exactly.
  int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::u16string out(static_cast<std::size_t>(chars), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), chars);
  return out;
}

std::string foldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Gives the same answer as comparing foldCase results, without allocating.
bool equalsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

}  // namespace velnor::com
