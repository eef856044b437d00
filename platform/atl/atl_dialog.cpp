#include "platform/atl/atl_dialog.h"

#include <unordered_map>

#include "platform/win32/thread_safety.h"

namespace {

// Which object each dialog window's messages go to. A window's messages
// arrive only on the thread that made it, but its object may be freed on
// another thread while the window lives on: the bindings are shared and
// locked, so freeing an object unbinds its window wherever that happens,
// and a later message finds no object to call.
struct Bindings {
  velnor::Mutex mutex;
  std::unordered_map<HWND, CDialogImplBase*> objects VELNOR_GUARDED_BY(mutex);
};

// Never freed: an object with a static lifetime may go after it.
Bindings& bindings() {
  static auto* b = new Bindings;
  return *b;
}

// The object whose window is being created on this thread: it is bound to
// the window on the window's first message.
thread_local CDialogImplBase* t_creating = nullptr;

bool directResult(UINT message) {
  // Messages whose result is the dialog procedure's return value itself.
  return message == WM_INITDIALOG;
}

}  // namespace

CDialogImplBase::~CDialogImplBase() {
  // Found by the object, not by m_hWnd: that is the window thread's field.
  Bindings& b = bindings();
  velnor::MutexLock lock(b.mutex);
  std::erase_if(b.objects, [this](const auto& entry) { return entry.second == this; });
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
  Bindings& b = bindings();
  CDialogImplBase* self = nullptr;
  {
    velnor::MutexLock lock(b.mutex);
    auto it = b.objects.find(window);
    if (it != b.objects.end()) {
      self = it->second;
    } else if (t_creating != nullptr) {
      self = t_creating;
      t_creating = nullptr;
      self->m_hWnd = window;
      b.objects[window] = self;
    } else {
      return FALSE;  // no object, or one freed while its window lives on
    }
  }
  LRESULT result = 0;
  const BOOL handled = self->ProcessWindowMessage(window, message, wparam, lparam, result, 0);
  if (message == WM_NCDESTROY) {
    {
      velnor::MutexLock lock(b.mutex);
      b.objects.erase(window);
    }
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
