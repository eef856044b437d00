// The text half of getErrorMessage, shared by both servers.
#pragma once

#include "platform/com/com.h"

// VariantInit(message), then VT_BSTR with `text` (NUL-terminated, at most
// 299 bytes, in the calling thread's ANSI code page) converted to UTF-16; a
// null string when the conversion fails. A previous content is not freed.
void fillErrorMessage(const char (&text)[300], VARIANT* message);
