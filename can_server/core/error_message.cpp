#include "can_server/core/error_message.h"

#include <cstring>

void fillErrorMessage(const ErrorTextBuffer& text, VARIANT* message) {
  VariantInit(message);
  // A library that fills the whole buffer leaves no terminator of its own.
  ErrorTextBuffer terminated;
  std::memcpy(terminated, text, kErrorTextSize);
  terminated[kErrorTextSize - 1] = '\0';
  // Each byte gives at most one UTF-16 unit, so as many units always suffice.
  OLECHAR wide[kErrorTextSize];
  int units =
      MultiByteToWideChar(CP_THREAD_ACP, 0, terminated, -1, wide, static_cast<int>(kErrorTextSize));
  message->vt = VT_BSTR;
  message->bstrVal = units > 0 ? SysAllocString(wide) : nullptr;
}
