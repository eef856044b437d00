// The frame of a window's small child dialogs: the owner pointer, the shared
// close handler and small helpers to read and write fields. Each dialog is
// created by its owner on first use and kept until the owner goes; closing
// the dialog destroys only its window.
#pragma once

#include <string>

#include "platform/atl/atl_dialog.h"

namespace trellan {

// The text of a field, cut to at most max_chars characters.
std::string fieldText(HWND dialog, int id, int max_chars);
void setFieldText(HWND dialog, int id, const std::string& text);

}  // namespace trellan

template <class T, class Owner>
class CChildDialog : public CDialogImpl<T> {
 public:
  explicit CChildDialog(Owner* owner) : m_owner(owner) {}

  // The shared close handler: destroys the window, keeps the object.
  LRESULT onClose(UINT, WPARAM, LPARAM, BOOL&) {
    this->DestroyWindow();
    return 0;
  }
  LRESULT onCloseCommand(WORD, WORD, HWND, BOOL&) {
    this->DestroyWindow();
    return 0;
  }

  Owner* m_owner;
};
