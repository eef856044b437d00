// StrTrimA: removes every leading and trailing character that occurs in the
// trim set; TRUE when something was removed.
#include <cstring>

#include "platform/win32/win32.h"

BOOL StrTrimA(LPSTR text, LPCSTR trim) {
  if (text == nullptr || trim == nullptr)
    return FALSE;
  const std::size_t length = std::strlen(text);
  std::size_t begin = 0;
  while (begin < length && std::strchr(trim, text[begin]) != nullptr)
    ++begin;
  std::size_t end = length;
  while (end > begin && std::strchr(trim, text[end - 1]) != nullptr)
    --end;
  if (begin == 0 && end == length)
    return FALSE;
  std::memmove(text, text + begin, end - begin);
  text[end - begin] = '\0';
  return TRUE;
}
