#include "platform/atl/atl_dialog.h"

#include <unordered_map>

namespace {

// A window's messages arrive only on the thread that made it, so the map
// from window to object is per thread and needs no lock.
thread_local std::unordered_map<HWND, CDialogImplBase*> t_objects;
// The object whose window is being created on this thread: it is bound to
// the window on the window's first message.
thread_local CDialogImplBase* t_creating = nullptr;

bool directResult(UINT message) {
  // Messages whose result is the dialog procedure's return value itself.
  return message == WM_INITDIALOG;
}

}  // namespace

CDialogImplBase::~CDialogImplBase() {
  if (m_hWnd != nullptr) {
    t_objects.erase(m_hWnd);
  }
}

HWND CDialogImplBase::Create(HWND owner, int template_id, LPARAM init) {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  CDialogImplBase* outer = t_creating;
  t_creating = this;
  HWND window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(static_cast<WORD>(template_id)), owner,
                                   DialogProc, init);
  t_creating = outer;
  return window;
}

BOOL CDialogImplBase::DestroyWindow() {
  if (m_hWnd == nullptr) {
    return FALSE;
  }
  return ::DestroyWindow(m_hWnd);
}

INT_PTR CDialogImplBase::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CDialogImplBase* self = nullptr;
  auto it = t_objects.find(window);
  if (it != t_objects.end()) {
    self = it->second;
  } else if (t_creating != nullptr) {
    self = t_creating;
    t_creating = nullptr;
    self->m_hWnd = window;
    t_objects[window] = self;
  } else {
    return FALSE;
  }
  LRESULT result = 0;
  const BOOL handled = self->ProcessWindowMessage(window, message, wparam, lparam, result, 0);
  if (message == WM_NCDESTROY) {
    t_objects.erase(window);
    if (self->m_hWnd == window) {
      self->m_hWnd = nullptr;
    }
    self->OnFinalMessage(window);
    return FALSE;
  }
  if (!handled) {
    return FALSE;
  }
  if (directResult(message)) {
    return static_cast<INT_PTR>(result);
  }
  SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
  return TRUE;
}
