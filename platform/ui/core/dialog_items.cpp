// Window text, the dialog item helpers and a window's stored values
// (GetWindowLongPtrA / SetWindowLongPtrA).
#include <cstdio>

#include "platform/ui/core/ui_model.h"

using namespace velnor::ui;
using namespace velnor::ui::detail;

// Sends nothing and returns 0 when the buffer is null or max_count is zero or less; otherwise the
// window's WM_GETTEXT handler fills the buffer and its result is returned as the count.
int GetWindowTextA(HWND window, LPSTR text, int max_count) {
  if (text == nullptr || max_count <= 0) {
    return 0;
  }
  // The buffer is emptied first, so the caller still reads an empty string if the handler writes
  // nothing.
  text[0] = '\0';
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(max_count),
                                       reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthA(HWND window) {
  return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}

// Checks the handle first so a bad window gets ERROR_INVALID_WINDOW_HANDLE; any nonzero WM_SETTEXT
// result counts as success.
BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

// Holds the model lock and searches only the dialog's direct children, in their stored order, so
// with duplicate ids the first child wins.
HWND GetDlgItem(HWND dialog, int id) {
  Lock lock(model().mutex);
  Window* w = findWindow(dialog);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (HWND child : w->children) {
    Window* c = findWindow(child);
    if (c != nullptr && c->id == id) {
      return child;
    }
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND control) {
  Lock lock(model().mutex);
  Window* w = findWindow(control);
  // Only a window with a parent reports its id; an unknown handle or a top-level window gives 0.
  return w != nullptr && w->parent != nullptr ? w->id : 0;
}

// Empties the buffer before the lookup, so a missing control still leaves an empty string and
// returns 0.
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int max_count) {
  if (text != nullptr && max_count > 0) {
    text[0] = '\0';
  }
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(control, text, max_count));
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? SetWindowTextA(control, text) : FALSE;
}

// Reads at most 63 characters and accepts spaces around one number, with a leading '-' only when
// is_signed; for example, " -12 " signed gives 12, which is then negated, while "12a", "" and "-5"
// unsigned all fail with 0.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  char text[64];
  GetDlgItemTextA(dialog, id, text, sizeof text);
  const char* p = text;
  while (*p == ' ') {
    ++p;
  }
  bool negative = false;
  if (is_signed && *p == '-') {
    negative = true;
    ++p;
  }
  long long value = 0;
  bool digits = false;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    digits = true;
    // Stops as soon as the value passes 0xFFFFFFFF, so "4294967296" fails; the check also keeps
    // the long long from growing further.
    if (value > 0xFFFFFFFFLL) {
      digits = false;
      break;
    }
    ++p;
  }
  while (*p == ' ') {
    ++p;
  }
  // Succeeds only with at least one digit and nothing left after the trailing spaces.
  const bool ok = digits && *p == '\0';
  if (translated != nullptr) {
    *translated = ok ? TRUE : FALSE;
  }
  if (!ok) {
    return 0;
  }
  // Negation happens in long long before truncation, so -12 comes back as 4294967284.
  return static_cast<UINT>(negative ? -value : value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  char text[16];
  if (is_signed) {
    // A signed value is reinterpreted as int, so 4294967295 is written as "-1"; 16 bytes hold
    // "-2147483648" with its terminator.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  } else {
    std::snprintf(text, sizeof text, "%u", value);
  }
  return SetDlgItemTextA(dialog, id, text);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control and a handler that returns 0 look the same to the caller.
  return control != nullptr ? SendMessageA(control, message, wparam, lparam) : 0;
}

// Returns TRUE whenever the control exists, whatever the BM_SETCHECK handler returns.
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    return FALSE;
  }
  SendMessageA(control, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control reads as 0, the same value as unchecked.
  return control != nullptr ? static_cast<UINT>(SendMessageA(control, BM_GETCHECK, 0, 0)) : 0;
}

// Walks every id from first_id to last_id inclusive and skips ids with no control. If check_id is
// outside the range, all buttons are unchecked; if first_id > last_id, nothing happens. It always
// returns TRUE.
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id) {
  for (int id = first_id; id <= last_id; ++id) {
    if (HWND control = GetDlgItem(dialog, id)) {
      SendMessageA(control, BM_SETCHECK, id == check_id ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
  return TRUE;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case DWLP_MSGRESULT:
      return w->msg_result;
    case DWLP_USER:
      return w->dlg_user;
    case GWLP_USERDATA:
      return w->user_data;
    case GWL_ID:
      return w->id;
    case GWL_STYLE:
      // The stored WS_VISIBLE and WS_DISABLED bits are replaced by the live visible and enabled
      // flags, so a window hidden after creation reports no WS_VISIBLE.
      return static_cast<LONG_PTR>((w->style & ~(WS_VISIBLE | WS_DISABLED)) |
                                   (w->visible ? WS_VISIBLE : 0) | (w->enabled ? 0 : WS_DISABLED));
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

// Only the three value slots are writable. GWL_ID and GWL_STYLE are readable through
// GetWindowLongPtrA but are rejected here. A failure returns 0, which cannot be told apart from a
// previous value of 0.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR* field = nullptr;
  switch (index) {
    case DWLP_MSGRESULT:
      field = &w->msg_result;
      break;
    case DWLP_USER:
      field = &w->dlg_user;
      break;
    case GWLP_USERDATA:
      field = &w->user_data;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  const LONG_PTR previous = *field;
  *field = value;
  return previous;
}
