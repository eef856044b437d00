// The text readers that both servers open a bus with: one "%d" conversion
// and the part of a bus name after its ':'. Pure text, so tests and fuzz
// targets can feed them anything.
#pragma once

// One "%d" conversion at `text`: skips white space, reads an optional sign
// and the digits. Values beyond int saturate instead of wrapping. Advances
// `text` past the number; false (text unchanged) when no digit follows.
bool readDecimal(const char*& text, int* value);

// The text after the first ':' of `name_bus`, or null when it has none.
const char* textAfterColon(const char* name_bus);
