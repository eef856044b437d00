/*
 * Wraps the ANSI dialog-item text calls; fieldText reads into a zero-filled buffer one longer than
 * max_chars, so the copied text always ends at a terminator.
 */
#include "gui_tool/common/child_dialog.h"

#include <vector>

namespace trellan {

std::string fieldText(HWND dialog, int id, int max_chars) {
  std::vector<char> buffer(static_cast<std::size_t>(max_chars) + 1, '\0');
  GetDlgItemTextA(dialog, id, buffer.data(), max_chars + 1);
  return buffer.data();
}

void setFieldText(HWND dialog, int id, const std::string& text) {
  SetDlgItemTextA(dialog, id, text.c_str());
}

}  // namespace trellan
