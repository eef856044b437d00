// A participant's label as the vcan tool prints it. Labels come from the bus
// segment, which any process of the user can write, so they are escaped
// before they reach a terminal.
#pragma once

#include <string>

namespace vcantool {

// `label` with every byte below 0x20, 0x7F and every byte from 0x80 up as
// \xNN (two lower-case hex digits) and a backslash doubled; printable ASCII
// stays as it is.
std::string escapeLabel(const std::string& label);

}  // namespace vcantool
