// Windows and dialogs: creation from templates, destruction with owned
// windows, visibility, enabling, activation and focus, window text and the
// dialog item helpers, and the default dialog handling.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/ui/backend.h"
#include "platform/ui/ui_model.h"

namespace velnor::ui::detail {
namespace {

// An out-of-range class value falls through the switch and becomes Static.
Kind kindOf(ControlClass control_class) {
  switch (control_class) {
    case ControlClass::Static:
      return Kind::Static;
    case ControlClass::Edit:
      return Kind::Edit;
    case ControlClass::Button:
      return Kind::Button;
    case ControlClass::ComboBox:
      return Kind::ComboBox;
    case ControlClass::ListBox:
      return Kind::ListBox;
  }
  return Kind::Static;
}

// Requires the lock. Whether a person's input may reach the window: it and
// its dialog are enabled and visible.
bool acceptsInput(Window* window) {
  // topLevelOf passes null through, so an unknown window yields false; for a dialog, top is the
  // dialog itself.
  Window* top = topLevelOf(window);
  return window != nullptr && top != nullptr && window->enabled && window->visible &&
         top->enabled && top->visible;
}

// Requires the lock. The window to activate when `gone` stops being active:
// its owner when that can be, else the thread's most recently active one.
HWND nextActive(Window* gone) {
  // The owner wins only if it is visible and not being destroyed. Otherwise activation_order is
  // scanned from the most recent end, skipping gone itself and other threads' windows. Example:
  // with order [A, B, C], C gone and no owner, B is chosen if it is visible and on C's thread.
  Model& m = model();
  if (gone->owner != nullptr) {
    Window* owner = findWindow(gone->owner);
    if (owner != nullptr && owner->visible && !owner->destroying) {
      return owner->handle;
    }
  }
  for (auto it = m.activation_order.rbegin(); it != m.activation_order.rend(); ++it) {
    Window* candidate = findWindow(*it);
    if (candidate != nullptr && candidate != gone && candidate->queue == gone->queue &&
        candidate->visible && !candidate->destroying) {
      return candidate->handle;
    }
  }
  return nullptr;
}

LRESULT dialogProc(HWND window, DLGPROC proc, UINT message, WPARAM wparam, LPARAM lparam) {
  if (proc != nullptr) {
    {
      // msg_result is cleared before each call, so a result the procedure stores through
      // DWLP_MSGRESULT is returned only for this message. The lock is dropped before the procedure
      // runs, since it may call back into functions that take the lock.
      Lock lock(model().mutex);
      if (Window* w = findWindow(window)) {
        w->msg_result = 0;
      }
    }
    const INT_PTR handled = proc(window, message, wparam, lparam);
    // For WM_INITDIALOG the procedure's own return, nonzero to ask for default focus, is the
    // result, and no default handling follows.
    if (message == WM_INITDIALOG) {
      return handled;
    }
    if (handled) {
      Lock lock(model().mutex);
      Window* w = findWindow(window);
      return w != nullptr ? w->msg_result : 0;
    }
  }
  // Reached when the procedure returned FALSE or there is none, so the default dialog handling
  // applies.
  return DefDlgProcA(window, message, wparam, lparam);
}

// A person's menu choice: greyed items and disabled windows refuse it.
void personMenuCommand(HWND window, UINT command) {
  {
    Lock lock(model().mutex);
    Window* w = findWindow(window);
    // The checks run under the lock, but the command is sent after the lock is released, because
    // the dialog procedure may take it.
    if (w == nullptr || !acceptsInput(w) || w->menu == nullptr) {
      return;
    }
    if (!menuCommandChoosable(w->menu, command)) {
      return;
    }
  }
  // Sent with notification code 0 and a null lparam, as a menu command.
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
}

}  // namespace

// Copies at most size-1 bytes and always terminates. For text "Hello" and size 4 it writes "Hel"
// and returns 3. A null buffer or zero size writes nothing and returns 0.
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

// Alt and a letter that no accelerator took: the menu bar's popup whose
// '&' mark is that letter opens (the backend shows it), unless it is greyed.
void openMenuByMnemonic(HWND window, char key) {
  Lock lock(model().mutex);
  // A control passed in resolves to its dialog, whose menu bar is searched.
  Window* top = topLevelOf(findWindow(window));
  Menu* menu = top != nullptr && top->menu != nullptr ? findMenu(top->menu) : nullptr;
  if (menu == nullptr) {
    return;
  }
  for (std::size_t i = 0; i < menu->items.size(); ++i) {
    const std::string& text = menu->items[i].text;
    // Walks the '&' marks of one item: "&&" is a literal ampersand and is stepped over whole. Only
    // the first real mark is compared, and the break then moves on to the next item. key is an
    // upper-case virtual-key code, hence toupper; a matching letter on a command item opens
    // nothing.
    for (std::size_t at = text.find('&'); at != std::string::npos && at + 1 < text.size();
         at = text.find('&', at + 2)) {
      if (text[at + 1] == '&') {
        continue;
      }
      if (std::toupper(static_cast<unsigned char>(text[at + 1])) == key &&
          menu->items[i].popup != nullptr) {
        if ((menu->items[i].state & MFS_GRAYED) != 0) {
          return;  // a greyed popup does not open
        }
        UiEvent event;
        event.change = UiChange::MenuOpened;
        event.window = top->handle;
        event.menu = top->menu;
        event.index = static_cast<int>(i);
        // The event is recorded while the lock is held; per the view seam, the observer hears of
        // it after the lock is released.
        noteLocked(std::move(event));
        return;
      }
      break;
    }
  }
}

// Runs only on the window's own thread; other threads and unknown windows get 0. Private kMsg
// messages carry forwarded calls and a person's actions. A person's input is dropped unless
// acceptsInput holds, and everything else goes to dialogProc or controlProc by kind.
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
  }
  switch (message) {
    case kMsgWake:
      return 0;
    case kMsgCrossEnable:
      // Arrives when EnableWindow or ShowWindow was called on another thread and forwarded here.
      // On this thread isOwnThread now holds, so the call does the work itself.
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
    case kMsgPersonClick:
    case kMsgPersonChoose:
    case kMsgPersonEdit:
    case kMsgPersonSelectAll: {
      Lock lock(model().mutex);
      if (!acceptsInput(findWindow(window))) {
        return 0;
      }
      // Falling out of the switch hands the action to the window's procedure; only the refusal
      // above returns early.
      break;
    }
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
  // Alt with a letter or digit, without Ctrl or Shift (GetKeyState is negative while a key is
  // down), tries a menu mnemonic. This happens after the window's procedure has already seen the
  // key.
  if (message == WM_SYSKEYDOWN && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0 &&
      ((wparam >= 'A' && wparam <= 'Z') || (wparam >= '0' && wparam <= '9'))) {
    openMenuByMnemonic(window, static_cast<char>(wparam));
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
      // DefDlgProcA turns SC_CLOSE into WM_CLOSE, and that into the dialog's IDCANCEL command.
      SendMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
  }
  return result;
}

// Always acts on the top-level window. It moves that window to the end of activation_order, so
// nextActive finds the most recent one, and makes it the process-wide foreground. After unlocking,
// the old window gets WA_INACTIVE naming the new one, and the new one gets WA_ACTIVE naming the
// old. Re-activating the same window sends nothing.
void activateWindow(HWND window) {
  HWND previous;
  {
    Lock lock(model().mutex);
    Window* w = topLevelOf(findWindow(window));
    // Another thread's window, or one being destroyed, is left as it is.
    if (w == nullptr || !isOwnThread(*w) || w->destroying) {
      return;
    }
    window = w->handle;
    previous = w->queue->active;
    w->queue->active = window;
    auto& order = model().activation_order;
    order.erase(std::remove(order.begin(), order.end(), window), order.end());
    order.push_back(window);
    model().foreground = window;
    model().changed.notify_all();
    if (previous != window) {
      noteLocked(UiChange::WindowActivated, window);
    }
  }
  if (previous == window) {
    return;
  }
  if (previous != nullptr) {
    SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  }
  SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
}

// Requires the lock. Removes every window of the queue without sending WM_DESTROY, and only
// top-level windows raise WindowDestroyed. The count is reset, not decremented.
void destroyThreadWindows(ThreadQueue& queue) {
  Model& m = model();
  for (auto it = m.windows.begin(); it != m.windows.end();) {
    if (it->second->queue.get() == &queue) {
      if (it->second->menu != nullptr) {
        destroyMenuLocked(it->second->menu);
      }
      HWND handle = it->second->handle;
      if (it->second->parent == nullptr) {
        noteLocked(UiChange::WindowDestroyed, handle);
      }
      m.activation_order.erase(
          std::remove(m.activation_order.begin(), m.activation_order.end(), handle),
          m.activation_order.end());
      if (m.foreground == handle) {
        m.foreground = nullptr;
      }
      // erase returns the next iterator, so removing entries while walking the map stays valid.
      it = m.windows.erase(it);
    } else {
      ++it;
    }
  }
  queue.windows = 0;
}

}  // namespace velnor::ui::detail

using namespace velnor::ui;
using namespace velnor::ui::detail;

HWND CreateDialogParamA(HINSTANCE, LPCSTR template_name, HWND owner, DLGPROC proc, LPARAM init) {
  // Both templates are resolved before the model is touched, so a missing one fails with nothing
  // created.
  std::optional<DialogTemplate> dialog = findDialogTemplate(template_name);
  if (!dialog) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::optional<MenuTemplate> menu;
  if (dialog->menu_id != 0) {
    menu = findMenuTemplate(MAKEINTRESOURCEA(static_cast<WORD>(dialog->menu_id)));
    if (!menu) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
  }
  // currentQueue takes the model lock itself, so it must run before the lock below is taken.
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  HWND handle;
  HWND first_tab_stop = nullptr;
  {
    Lock lock(model().mutex);
    Window* owner_window = nullptr;
    if (owner != nullptr && owner != desktopHandle()) {
      // A control given as owner is replaced by its dialog; null or the desktop means no owner.
      owner_window = topLevelOf(findWindow(owner));
      if (owner_window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    auto w = std::make_unique<Window>();
    handle = newHandle();
    w->handle = handle;
    w->kind = Kind::Dialog;
    w->queue = queue;
    w->owner = owner_window != nullptr ? owner_window->handle : nullptr;
    w->style = dialog->style;
    w->text = dialog->caption;
    w->font_face = dialog->font_face;
    w->font_points = dialog->font_points;
    w->x = dialog->x;
    w->y = dialog->y;
    w->cx = dialog->cx;
    w->cy = dialog->cy;
    // The dialog starts hidden even with WS_VISIBLE; ShowWindow below makes it visible, which
    // raises the show event and activates it.
    w->enabled = (dialog->style & WS_DISABLED) == 0;
    w->dlg_proc = proc;
    if (menu) {
      w->menu = buildMenuLocked(menu->items);
    }
    for (const ControlTemplate& ct : dialog->controls) {
      auto c = std::make_unique<Window>();
      c->handle = newHandle();
      c->kind = kindOf(ct.control_class);
      c->queue = queue;
      c->parent = handle;
      c->id = ct.id;
      c->style = ct.style | WS_CHILD;
      c->ex_style = ct.ex_style;
      c->x = ct.x;
      c->y = ct.y;
      c->cx = ct.cx;
      c->cy = ct.cy;
      c->enabled = (ct.style & WS_DISABLED) == 0;
      c->visible = (ct.style & WS_VISIBLE) != 0;
      // Combo and list boxes start with empty text; their template text does not become items.
      if (c->kind != Kind::ComboBox && c->kind != Kind::ListBox) {
        c->text = ct.text;
      }
      // The selection starts as a caret placed after the text.
      c->sel_start = c->sel_end = c->text.size();
      // The first enabled, visible WS_TABSTOP control in template order is handed to WM_INITDIALOG
      // as its wparam.
      if (first_tab_stop == nullptr && (ct.style & WS_TABSTOP) && c->enabled && c->visible) {
        first_tab_stop = c->handle;
      }
      w->children.push_back(c->handle);
      model().windows[reinterpret_cast<std::uintptr_t>(c->handle)] = std::move(c);
      // The queue counts the dialog and each control once, and DestroyWindow takes each of them
      // off again.
      ++queue->windows;
    }
    model().windows[reinterpret_cast<std::uintptr_t>(handle)] = std::move(w);
    ++queue->windows;
    model().changed.notify_all();
    // One WindowCreated event covers the dialog with all its controls already in place.
    noteLocked(UiChange::WindowCreated, handle);
  }
  const LRESULT set_focus =
      callWindowProc(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_tab_stop), init);
  if (!IsWindow(handle)) {
    return nullptr;  // destroyed by its own WM_INITDIALOG
  }
  if (set_focus && first_tab_stop != nullptr) {
    SetFocus(first_tab_stop);
  }
  if (dialog->style & WS_VISIBLE) {
    ShowWindow(handle, SW_SHOW);
  }
  signalWindowReady();
  return handle;
}

// Works in three locked phases with sends in between. First it marks the window destroying, so
// re-entrant calls return TRUE, and destroys its owned top-level windows. Then it hides the window
// and picks the next active one. After WM_DESTROY and WM_NCDESTROY go to the dialog and its
// controls, it removes everything from the model.
BOOL DestroyWindow(HWND window) {
  std::vector<HWND> owned;
  std::vector<HWND> children;
  {
    Lock lock(model().mutex);
    Window* w = findWindow(window);
    if (w == nullptr || window == desktopHandle()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Unlike ShowWindow and EnableWindow, there is no forwarding: another thread's window is
    // refused with ERROR_ACCESS_DENIED.
    if (!isOwnThread(*w)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (w->destroying) {
      return TRUE;
    }
    w->destroying = true;
    for (auto& [key, other] : model().windows) {
      // Only top-level windows it owns are collected; its controls are handled through children.
      if (other->owner == window && other->parent == nullptr) {
        owned.push_back(other->handle);
      }
    }
    children = w->children;
  }
  // Owned windows go first, as they stand in front of their owner.
  for (HWND o : owned) {
    DestroyWindow(o);
  }
  bool was_active = false;
  HWND next = nullptr;
  {
    Lock lock(model().mutex);
    Window* w = findWindow(window);
    w->visible = false;
    if (w->queue->active == window) {
      was_active = true;
      // The next window is chosen while this one is still in the model; nextActive skips it and
      // any window being destroyed.
      next = nextActive(w);
      w->queue->active = nullptr;
    }
  }
  callWindowProc(window, WM_DESTROY, 0, 0);
  for (HWND c : children) {
    callWindowProc(c, WM_DESTROY, 0, 0);
    callWindowProc(c, WM_NCDESTROY, 0, 0);
  }
  callWindowProc(window, WM_NCDESTROY, 0, 0);
  {
    Lock lock(model().mutex);
    Model& m = model();
    Window* w = findWindow(window);
    std::shared_ptr<ThreadQueue> queue = w->queue;
    // The removal set is the window plus its direct controls.
    std::set<HWND> gone(children.begin(), children.end());
    gone.insert(window);
    if (w->parent != nullptr) {
      if (Window* parent = findWindow(w->parent)) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
      }
    }
    if (w->menu != nullptr) {
      destroyMenuLocked(w->menu);
    }
    for (HWND h : gone) {
      m.windows.erase(reinterpret_cast<std::uintptr_t>(h));
      // One decrement per removed window balances the increments made at creation.
      --queue->windows;
    }
    noteLocked(UiChange::WindowDestroyed, window);
    // Work queued for the window is dropped with it.
    auto& posted = queue->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [&](const Posted& p) { return gone.count(p.msg.hwnd) != 0; }),
                 posted.end());
    if (gone.count(queue->focus)) {
      queue->focus = nullptr;
    }
    m.activation_order.erase(
        std::remove(m.activation_order.begin(), m.activation_order.end(), window),
        m.activation_order.end());
    if (m.foreground == window) {
      // The foreground passes to the chosen window only when this one was active; otherwise it is
      // left empty.
      m.foreground = was_active ? next : nullptr;
    }
    m.changed.notify_all();
  }
  if (was_active && next != nullptr) {
    activateWindow(next);
  }
  return TRUE;
}

// Returns whether the window was visible before. Calls for another thread's window are forwarded
// to it. The event fires only when visibility actually changes. Hiding the active top-level window
// passes activation on through nextActive. Showing a top-level window activates it unless the
// command is SW_SHOWNA or SW_SHOWNOACTIVATE, and showing a control never does.
BOOL ShowWindow(HWND window, int command) {
  bool was_visible;
  bool activate = false;
  HWND next = nullptr;
  {
    Lock lock(model().mutex);
    Window* w = findWindow(window);
    if (w == nullptr || window == desktopHandle()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (!isOwnThread(*w)) {
      // The owning thread takes this lock to handle the forwarded message, so the lock is released
      // before the send waits for it.
      lock.unlock();
      return static_cast<BOOL>(SendMessageA(window, kMsgCrossShow, command, 0));
    }
    was_visible = w->visible;
    if (was_visible != (command != SW_HIDE)) {
      noteLocked(UiChange::WindowShown, window, command != SW_HIDE ? 1 : 0);
    }
    if (command == SW_HIDE) {
      w->visible = false;
      if (w->parent == nullptr && w->queue->active == window) {
        next = nextActive(w);
        w->queue->active = nullptr;
      }
    } else {
      w->visible = true;
      activate = w->parent == nullptr && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
    }
    model().changed.notify_all();
  }
  if (activate) {
    activateWindow(window);
  } else if (next != nullptr) {
    activateWindow(next);
  }
  return was_visible ? TRUE : FALSE;
}

BOOL IsWindow(HWND window) {
  if (window == desktopHandle()) {
    return TRUE;
  }
  Lock lock(model().mutex);
  return findWindow(window) != nullptr ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  Lock lock(model().mutex);
  // Every window up to the top level must be visible. Reaching a parentless window gives TRUE, and
  // an unknown window, or a parent missing from the chain, gives FALSE.
  for (Window* w = findWindow(window); w != nullptr;
       w = w->parent ? findWindow(w->parent) : nullptr) {
    if (!w->visible) {
      return FALSE;
    }
    if (w->parent == nullptr) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  return w != nullptr && w->enabled ? TRUE : FALSE;
}

// Returns whether the window was disabled before. Another thread's window is forwarded to it.
// WM_ENABLE is sent after unlocking, and only when the state changes.
BOOL EnableWindow(HWND window, BOOL enable) {
  bool was_disabled;
  {
    Lock lock(model().mutex);
    Window* w = findWindow(window);
    if (w == nullptr || window == desktopHandle()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (!isOwnThread(*w)) {
      lock.unlock();
      return static_cast<BOOL>(SendMessageA(window, kMsgCrossEnable, enable, 0));
    }
    was_disabled = !w->enabled;
    // No change means no event and no WM_ENABLE: enabling an enabled window returns FALSE at once.
    if (was_disabled == (enable == FALSE)) {
      return was_disabled ? TRUE : FALSE;
    }
    w->enabled = enable != FALSE;
    noteLocked(UiChange::Enabled, window, w->enabled ? 1 : 0);
    // Disabling the focused control clears the thread's focus.
    if (!w->enabled && w->queue->focus == window) {
      w->queue->focus = nullptr;
    }
    model().changed.notify_all();
  }
  SendMessageA(window, WM_ENABLE, enable != FALSE, 0);
  return was_disabled ? TRUE : FALSE;
}

HWND GetDesktopWindow() {
  return desktopHandle();
}

HWND GetActiveWindow() {
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  Lock lock(model().mutex);
  return queue->active;
}

HWND SetActiveWindow(HWND window) {
  // The previous window is read before validating, and an invalid or foreign window returns null
  // without activating anything.
  HWND previous = GetActiveWindow();
  {
    Lock lock(model().mutex);
    Window* w = findWindow(window);
    if (w == nullptr || !isOwnThread(*w)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  activateWindow(window);
  return previous;
}

HWND GetFocus() {
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  Lock lock(model().mutex);
  return queue->focus;
}

HWND SetFocus(HWND window) {
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  HWND previous;
  {
    Lock lock(model().mutex);
    previous = queue->focus;
    // Clearing the focus raises no event and activates nothing.
    if (window == nullptr) {
      queue->focus = nullptr;
      return previous;
    }
    Window* w = findWindow(window);
    if (w == nullptr || !isOwnThread(*w)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    queue->focus = window;
    if (previous != window) {
      noteLocked(UiChange::Focus, window);
    }
  }
  // Focusing a control also activates its dialog, through topLevelOf in activateWindow.
  activateWindow(window);
  return previous;
}

HWND GetParent(HWND window) {
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  if (w == nullptr) {
    return nullptr;
  }
  // A control's parent is its dialog; a top-level window reports its owner instead.
  return w->parent != nullptr ? w->parent : w->owner;
}

HWND GetWindow(HWND window, UINT command) {
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  // Only GW_OWNER is answered; any other command gives null.
  if (w == nullptr || command != GW_OWNER) {
    return nullptr;
  }
  return w->owner;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD process_id) {
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  if (w == nullptr || w->queue == nullptr) {
    return 0;
  }
  // Every window belongs to this process, so the process id is always the caller's own.
  if (process_id != nullptr) {
    *process_id = static_cast<DWORD>(getpid());
  }
  return w->queue->thread_id;
}

int GetWindowTextA(HWND window, LPSTR text, int max_count) {
  if (text == nullptr || max_count <= 0) {
    return 0;
  }
  // Emptied first, so a failed or unhandled send leaves an empty string; the text goes through
  // WM_GETTEXT so the window's procedure answers.
  text[0] = '\0';
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(max_count),
                                       reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthA(HWND window) {
  return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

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
  return w != nullptr && w->parent != nullptr ? w->id : 0;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int max_count) {
  // The buffer is emptied even when the control is missing.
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

// Reads at most 63 characters and allows spaces around the number. A '-' is accepted only when
// signed, and only digits may follow. With signed set, " -12 " gives the unsigned bit pattern of
// -12 and translated TRUE, while "12a" gives 0 and FALSE.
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
    // Checked after each digit, so a value above 0xFFFFFFFF fails instead of growing without
    // limit.
    if (value > 0xFFFFFFFFLL) {
      digits = false;
      break;
    }
    ++p;
  }
  while (*p == ' ') {
    ++p;
  }
  const bool ok = digits && *p == '\0';
  if (translated != nullptr) {
    *translated = ok ? TRUE : FALSE;
  }
  if (!ok) {
    return 0;
  }
  return static_cast<UINT>(negative ? -value : value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  char text[16];
  if (is_signed) {
    // With signed set, the value is read as int: 4294967295 prints "-1". Sixteen bytes hold either
    // form.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  } else {
    std::snprintf(text, sizeof text, "%u", value);
  }
  return SetDlgItemTextA(dialog, id, text);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? SendMessageA(control, message, wparam, lparam) : 0;
}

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
  return control != nullptr ? static_cast<UINT>(SendMessageA(control, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id) {
  // Each id in the closed range that exists gets a check or uncheck; missing ids are skipped. The
  // result is TRUE either way.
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
      // The visible and disabled bits come from the live flags, not the stored style, so
      // ShowWindow and EnableWindow changes show up here.
      return static_cast<LONG_PTR>((w->style & ~(WS_VISIBLE | WS_DISABLED)) |
                                   (w->visible ? WS_VISIBLE : 0) | (w->enabled ? 0 : WS_DISABLED));
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR* field = nullptr;
  // Only these three slots can be written; GWL_ID and GWL_STYLE are read-only here and fail with
  // ERROR_INVALID_PARAMETER. The previous value is returned.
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

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTEXT: {
      Lock lock(model().mutex);
      Window* w = findWindow(dialog);
      if (w == nullptr) {
        return FALSE;
      }
      // A null lparam sets the text to empty.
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
      // The low four bits of the system command are masked off before comparing.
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
