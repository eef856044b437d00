#include "can_server/core/error_message.h"

void fillErrorMessage(const char (&text)[300], VARIANT* message) {
  VariantInit(message);
  // A library that fills the whole buffer leaves no terminator of its own.
  char terminated[300];
  for (int i = 0; i < 300; ++i)
    terminated[i] = text[i];
  terminated[299] = '\0';
  // Each byte gives at most one UTF-16 unit, so 300 units always suffice.
  OLECHAR wide[300];
  int units = MultiByteToWideChar(CP_THREAD_ACP, 0, terminated, -1, wide, 300);
  message->vt = VT_BSTR;
  message->bstrVal = units > 0 ? SysAllocString(wide) : nullptr;
}
