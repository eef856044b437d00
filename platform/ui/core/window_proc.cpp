// A window's messages: the window procedure with the input a disabled or
// hidden window refuses, the dialog procedure and the default dialog
// handling (text, close as Cancel, Alt+letter and Alt+F4).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/ui/core/ui_model.h"

namespace velnor::ui::detail {
namespace {

// Requires the lock. Whether a person's input may reach the window: it and
// its dialog are enabled and visible.
bool acceptsInput(Window* window) {
  Window* top = topLevelOf(window);
  return window != nullptr && top != nullptr && window->enabled && window->visible &&
         top->enabled && top->visible;
}

LRESULT dialogProc(HWND window, DLGPROC proc, UINT message, WPARAM wparam, LPARAM lparam) {
  if (proc != nullptr) {
    {
      Lock lock(model().mutex);
      if (Window* w = findWindow(window)) {
        w->msg_result = 0;
      }
    }
    const INT_PTR handled = proc(window, message, wparam, lparam);
    if (message == WM_INITDIALOG) {
      return handled;
    }
    if (handled) {
      Lock lock(model().mutex);
      Window* w = findWindow(window);
      return w != nullptr ? w->msg_result : 0;
    }
  }
  return DefDlgProcA(window, message, wparam, lparam);
}

}  // namespace

void personMenuCommand(HWND window, UINT command) {
  {
    Lock lock(model().mutex);
    Window* w = findWindow(window);
    if (w == nullptr || !acceptsInput(w) || w->menu == nullptr) {
      return;
    }
    if (!menuCommandChoosable(w->menu, command)) {
      return;
    }
  }
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
}

LRESULT copyTextOut(const std::string& text, WPARAM size, LPARAM buffer) {
  char* out = reinterpret_cast<char*>(buffer);
  if (out == nullptr || size == 0) {
    return 0;
  }
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<LRESULT>(n);
}

namespace {

// Alt and a letter that no accelerator took: the menu bar's popup whose
// '&' mark is that letter opens in the keyboard mode, unless it is greyed.
void openMenuByMnemonic(HWND window, char key) {
  HWND top_window = nullptr;
  int title = -1;
  {
    Lock lock(model().mutex);
    Window* top = topLevelOf(findWindow(window));
    Menu* menu = top != nullptr && top->menu != nullptr ? findMenu(top->menu) : nullptr;
    if (menu == nullptr) {
      return;
    }
    for (std::size_t i = 0; i < menu->items.size() && title < 0; ++i) {
      const std::string& text = menu->items[i].text;
      for (std::size_t at = text.find('&'); at != std::string::npos && at + 1 < text.size();
           at = text.find('&', at + 2)) {
        if (text[at + 1] == '&') {
          continue;
        }
        if (std::toupper(static_cast<unsigned char>(text[at + 1])) == key &&
            menu->items[i].popup != nullptr) {
          title = static_cast<int>(i);
        }
        break;
      }
    }
    top_window = top->handle;
  }
  if (title >= 0) {
    runMenuMode(top_window, title, true);  // a greyed popup does not open
  }
}

// F10, or Alt pressed and released alone: the menu bar's first title is
// selected, and the keyboard mode runs.
void selectMenuBar(HWND window) {
  HWND top = nullptr;
  {
    Lock lock(model().mutex);
    if (Window* w = topLevelOf(findWindow(window)); w != nullptr && w->menu != nullptr) {
      top = w->handle;
    }
  }
  if (top != nullptr) {
    runMenuMode(top, 0, false);
  }
}

}  // namespace

LRESULT callWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Kind kind;
  DLGPROC proc;
  {
    Lock lock(model().mutex);
    Window* w = findWindow(window);
    if (w == nullptr || !isOwnThread(*w)) {
      return 0;
    }
    kind = w->kind;
    proc = w->dlg_proc;
    // A window being destroyed hears of it and of nothing else: whatever
    // stands behind its procedure may be half gone already.
    if (w->destroying && message != WM_DESTROY && message != WM_NCDESTROY) {
      return 0;
    }
  }
  switch (message) {
    case kMsgWake:
      return 0;
    case kMsgCrossEnable:
      return EnableWindow(window, static_cast<BOOL>(wparam));
    case kMsgCrossShow:
      return ShowWindow(window, static_cast<int>(wparam));
    case kMsgPersonActivate:
      activateWindow(window);
      return 0;
    case kMsgPersonFocus: {
      {
        Lock lock(model().mutex);
        if (!acceptsInput(findWindow(window))) {
          return 0;
        }
      }
      SetFocus(window);
      return 0;
    }
    case kMsgPersonMenuCommand:
      personMenuCommand(window, static_cast<UINT>(wparam));
      return 0;
    case kMsgPersonMenuCancel:
      return 0;  // no menu mode to leave
    case kMsgPersonClick:
    case kMsgPersonChoose:
    case kMsgPersonEdit:
    case kMsgPersonSelectAll:
    case WM_CHAR:
    case WM_KEYDOWN: {
      Lock lock(model().mutex);
      if (!acceptsInput(findWindow(window))) {
        return 0;
      }
      break;
    }
    default:
      break;
  }
  const LRESULT result = kind == Kind::Dialog ? dialogProc(window, proc, message, wparam, lparam)
                                              : controlProc(window, kind, message, wparam, lparam);
  if (message == WM_SYSKEYDOWN && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0 &&
      ((wparam >= 'A' && wparam <= 'Z') || (wparam >= '0' && wparam <= '9'))) {
    openMenuByMnemonic(window, static_cast<char>(wparam));
  }
  const bool plain = GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0;
  if (message == WM_SYSKEYDOWN && wparam == VK_F10 && plain) {
    selectMenuBar(window);
  }
  if ((message == WM_SYSKEYUP || message == WM_KEYUP) && wparam == VK_MENU && plain) {
    bool lone = false;
    {
      Lock lock(model().mutex);
      if (Window* w = findWindow(window); w != nullptr && w->queue != nullptr) {
        lone = w->queue->lone_alt;
        w->queue->lone_alt = false;
      }
    }
    if (lone) {
      selectMenuBar(window);
    }
  }
  if (message == WM_SYSKEYDOWN && wparam == VK_F4) {
    // Alt+F4 closes the window in front, as its title bar's close does.
    HWND top = nullptr;
    {
      Lock lock(model().mutex);
      if (Window* w = topLevelOf(findWindow(window))) {
        top = w->handle;
      }
    }
    if (top != nullptr) {
      SendMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
  }
  return result;
}

}  // namespace velnor::ui::detail

using namespace velnor::ui;
using namespace velnor::ui::detail;

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTEXT: {
      Lock lock(model().mutex);
      Window* w = findWindow(dialog);
      if (w == nullptr) {
        return FALSE;
      }
      w->text = lparam != 0 ? reinterpret_cast<const char*>(lparam) : "";
      model().changed.notify_all();
      noteLocked(UiChange::Text, dialog, 0, -1, w->text);
      return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      Lock lock(model().mutex);
      Window* w = findWindow(dialog);
      if (w == nullptr) {
        return 0;
      }
      if (message == WM_GETTEXTLENGTH) {
        return static_cast<LRESULT>(w->text.size());
      }
      return copyTextOut(w->text, wparam, lparam);
    }
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        SendMessageA(dialog, WM_CLOSE, 0, 0);
      }
      return 0;
    case WM_CLOSE: {
      // Closing a dialog is its Cancel command.
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      if (cancel != nullptr && !IsWindowEnabled(cancel)) {
        return 0;
      }
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    default:
      return 0;
  }
}
