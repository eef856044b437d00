#include "tools/vcan/label_text.h"

namespace vcantool {

std::string escapeLabel(const std::string& label) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : label) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Bytes from 0x80 up are escaped too: a terminal may take some as C1
      // controls, and the label's 31 bytes may end inside a character.
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vcantool
