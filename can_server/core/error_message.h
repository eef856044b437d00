// The text half of getErrorMessage, shared by both servers.
#pragma once

#include "platform/com/com.h"

#include <cstddef>

// The buffer a driver library writes a status text into: 300 bytes, cleared
// before the call, so a library that writes nothing gives an empty text.
inline constexpr std::size_t kErrorTextSize = 300;
using ErrorTextBuffer = char[kErrorTextSize];

// VariantInit(message), then VT_BSTR with `text` (NUL-terminated, at most
// 299 bytes, in the calling thread's ANSI code page) converted to UTF-16; a
// null string when the conversion fails. A previous content is not freed.
void fillErrorMessage(const ErrorTextBuffer& text, VARIANT* message);
