// The dialog-window class of the ATL subset and its message-map macros.
// A window class derives from CDialogImpl<T> (T::IDD names its template) and
// writes its message map:
//
//   class CAboutDlg : public CDialogImpl<CAboutDlg> {
//    public:
//     enum { IDD = 116 };
//     BEGIN_MSG_MAP(CAboutDlg)
//       MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
//       MESSAGE_HANDLER(WM_CLOSE, onClose)
//       COMMAND_ID_HANDLER(IDOK, onOk)
//     END_MSG_MAP()
//     LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
//     LRESULT onOk(WORD code, WORD id, HWND control, BOOL& handled);
//   };
//
// The class keeps the window handle in m_hWnd (null again once the window
// is destroyed), hands every message to ProcessWindowMessage and gives what
// the map leaves unhandled to the default dialog handling. Built into
// velnor_ui; all of it runs on the thread that created the window.
#pragma once

#include "platform/ui/winuser.h"

#define BEGIN_MSG_MAP(theClass)                                                                   \
 public:                                                                                          \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                            DWORD dwMsgMapID = 0) override {                                      \
    BOOL bHandled = TRUE;                                                                         \
    (void)hWnd;                                                                                   \
    (void)uMsg;                                                                                   \
    (void)wParam;                                                                                 \
    (void)lParam;                                                                                 \
    (void)lResult;                                                                                \
    (void)bHandled;                                                                               \
    switch (dwMsgMapID) {                                                                         \
      case 0:

#define MESSAGE_HANDLER(msg, func)                  \
  if (uMsg == static_cast<UINT>(msg)) {             \
    bHandled = TRUE;                                \
    lResult = func(uMsg, wParam, lParam, bHandled); \
    if (bHandled)                                   \
      return TRUE;                                  \
  }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                             \
  if (uMsg >= static_cast<UINT>(msgFirst) && uMsg <= static_cast<UINT>(msgLast)) { \
    bHandled = TRUE;                                                               \
    lResult = func(uMsg, wParam, lParam, bHandled);                                \
    if (bHandled)                                                                  \
      return TRUE;                                                                 \
  }

#define COMMAND_HANDLER(id, code, func)                                                       \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(id) &&                        \
      HIWORD(wParam) == static_cast<WORD>(code)) {                                            \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled)                                                                             \
      return TRUE;                                                                            \
  }

#define COMMAND_ID_HANDLER(id, func)                                                          \
  if (uMsg == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(id)) {                        \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled)                                                                             \
      return TRUE;                                                                            \
  }

#define COMMAND_CODE_HANDLER(code, func)                                                      \
  if (uMsg == WM_COMMAND && HIWORD(wParam) == static_cast<WORD>(code)) {                      \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled)                                                                             \
      return TRUE;                                                                            \
  }

#define COMMAND_RANGE_HANDLER(idFirst, idLast, func)                                          \
  if (uMsg == WM_COMMAND && LOWORD(wParam) >= static_cast<WORD>(idFirst) &&                   \
      LOWORD(wParam) <= static_cast<WORD>(idLast)) {                                          \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled)                                                                             \
      return TRUE;                                                                            \
  }

#define END_MSG_MAP() \
  break;              \
  default:            \
    break;            \
    }                 \
    return FALSE;     \
    }

// The non-template part: window handle, creation and the dialog procedure.
class CDialogImplBase {
 public:
  HWND m_hWnd = nullptr;

  CDialogImplBase() = default;
  CDialogImplBase(const CDialogImplBase&) = delete;
  CDialogImplBase& operator=(const CDialogImplBase&) = delete;
  // A window that outlives its object no longer reaches it.
  virtual ~CDialogImplBase();

  // The message map. Returns TRUE when the message was handled, with its
  // result in `result`.
  virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                    LRESULT& result, DWORD map_id = 0) = 0;
  // Called after the window's last message; the object may delete itself.
  virtual void OnFinalMessage(HWND) {}

  // Creates the window modeless from the template; WM_INITDIALOG reaches the
  // map before this returns. Fails while the object still has a window.
  HWND Create(HWND owner, int template_id, LPARAM init = 0);
  BOOL DestroyWindow();

  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  BOOL SetWindowText(LPCSTR text) { return ::SetWindowTextA(m_hWnd, text); }
  operator HWND() const { return m_hWnd; }

  static INT_PTR DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

template <class T>
class CDialogImpl : public CDialogImplBase {
 public:
  using CDialogImplBase::Create;
  HWND Create(HWND owner, LPARAM init = 0) { return CDialogImplBase::Create(owner, T::IDD, init); }
};
