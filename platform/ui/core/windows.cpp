// The window tree: dialogs created from their templates, destroyed with
// their owned windows, and their visibility, enabling, activation, focus and
// relations (parent, owner, thread).
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/ui/core/backend_hooks.h"
#include "platform/ui/core/ui_model.h"

namespace velnor::ui::detail {
namespace {

// Maps a template's control class to the view's kind; a value outside the listed classes falls
// through the switch and becomes a Static.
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

// Requires the lock. The window to activate when `gone` stops being active:
// its owner when that can be, else the thread's most recently active one.
HWND nextActive(Window* gone) {
  Model& m = model();
  // The owner wins only while it is visible and not itself being torn down, so destroying an owner
  // and its owned window together never hands activation back to the dying owner.
  if (gone->owner != nullptr) {
    Window* owner = findWindow(gone->owner);
    if (owner != nullptr && owner->visible && !owner->destroying) {
      return owner->handle;
    }
  }
  // Walks the activation order from its most recent end and takes the first visible, live window
  // of the same thread other than `gone`; with order [A, B, C] and C gone, B is chosen if it
  // qualifies, else A.
  for (auto it = m.activation_order.rbegin(); it != m.activation_order.rend(); ++it) {
    Window* candidate = findWindow(*it);
    if (candidate != nullptr && candidate != gone && candidate->queue == gone->queue &&
        candidate->visible && !candidate->destroying) {
      return candidate->handle;
    }
  }
  return nullptr;
}

}  // namespace

// Climbs to the top-level window first, so activating a control activates its dialog; only the
// owning thread can activate, and a window being destroyed is refused.
void activateWindow(HWND window) {
  HWND previous;
  {
    Lock lock(model().mutex);
    Window* w = topLevelOf(findWindow(window));
    if (w == nullptr || !isOwnThread(*w) || w->destroying) {
      return;
    }
    window = w->handle;
    previous = w->queue->active;
    w->queue->active = window;
    auto& order = model().activation_order;
    // Removing before appending keeps each handle at most once in the order, most recent last.
    order.erase(std::remove(order.begin(), order.end(), window), order.end());
    order.push_back(window);
    model().foreground = window;
    model().changed.notify_all();
    if (previous != window) {
      noteLocked(UiChange::WindowActivated, window);
    }
  }
  // The WM_ACTIVATE pair goes out after the lock is dropped, because procedures never run under
  // it; re-activating the active window sends nothing.
  if (previous == window) {
    return;
  }
  if (previous != nullptr) {
    SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  }
  SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
}

// Runs under the lock when a thread's queue ends: every window of that queue is dropped from the
// model without any procedure being called, and only top-level windows are reported destroyed to
// the observer.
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
      // erase returns the following entry, so the walk continues over the map while removing.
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

// Both templates are looked up before any window exists, so a missing menu resource fails with
// nothing to undo.
HWND CreateDialogParamA(HINSTANCE, LPCSTR template_name, HWND owner, DLGPROC proc, LPARAM init) {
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
  // currentQueue takes the model lock itself, so the queue is made before this function's locked
  // scope.
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  HWND handle;
  HWND first_tab_stop = nullptr;
  {
    Lock lock(model().mutex);
    Window* owner_window = nullptr;
    // A null or desktop owner means no owner; any other handle is normalized to its top-level
    // window, so passing a control makes its dialog the owner.
    if (owner != nullptr && owner != desktopHandle()) {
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
      // Controls always carry WS_CHILD, whatever the template says.
      c->style = ct.style | WS_CHILD;
      c->ex_style = ct.ex_style;
      c->x = ct.x;
      c->y = ct.y;
      c->cx = ct.cx;
      c->cy = ct.cy;
      c->enabled = (ct.style & WS_DISABLED) == 0;
      c->visible = (ct.style & WS_VISIBLE) != 0;
      // Combo and list boxes take no text from the template; their contents live in `items`.
      if (c->kind != Kind::ComboBox && c->kind != Kind::ListBox) {
        c->text = ct.text;
      }
      // The selection starts as a caret after the text: a control reading "OK" gets sel_start =
      // sel_end = 2.
      c->sel_start = c->sel_end = c->text.size();
      // The first control in template order that is a tab stop, enabled and visible; it is
      // WM_INITDIALOG's wParam and the default focus.
      if (first_tab_stop == nullptr && (ct.style & WS_TABSTOP) && c->enabled && c->visible) {
        first_tab_stop = c->handle;
      }
      w->children.push_back(c->handle);
      model().windows[reinterpret_cast<std::uintptr_t>(c->handle)] = std::move(c);
      // The thread's window count covers controls and the dialog alike: a dialog with three
      // controls adds four.
      ++queue->windows;
    }
    model().windows[reinterpret_cast<std::uintptr_t>(handle)] = std::move(w);
    ++queue->windows;
    model().changed.notify_all();
    noteLocked(UiChange::WindowCreated, handle);
  }
  // WM_INITDIALOG runs without the lock; its result is the dialog procedure's own return, and
  // nonzero asks for the default focus.
  const LRESULT set_focus =
      callWindowProc(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_tab_stop), init);
  // The procedure may destroy the dialog during WM_INITDIALOG, in which case creation reports
  // failure.
  if (!IsWindow(handle)) {
    return nullptr;  // destroyed by its own WM_INITDIALOG
  }
  if (set_focus && first_tab_stop != nullptr) {
    SetFocus(first_tab_stop);
  }
  // Showing comes after initialization, and ShowWindow also activates the new top-level dialog.
  if (dialog->style & WS_VISIBLE) {
    ShowWindow(handle, SW_SHOW);
  }
  topLevelWindowCreated();
  return handle;
}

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
    if (!isOwnThread(*w)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A nested call on a window already being destroyed succeeds without a second teardown.
    if (w->destroying) {
      return TRUE;
    }
    // Marked first so callWindowProc passes it only WM_DESTROY and WM_NCDESTROY, and activation
    // and nextActive skip it.
    w->destroying = true;
    // Only top-level windows this one owns are collected; they are destroyed recursively once the
    // lock is released.
    for (auto& [key, other] : model().windows) {
      if (other->owner == window && other->parent == nullptr) {
        owned.push_back(other->handle);
      }
    }
    // Copied because the child list belongs to the model and is read after the lock is let go.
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
    // The successor is chosen while the window is still in the model, so nextActive can read its
    // owner and queue.
    if (w->queue->active == window) {
      was_active = true;
      next = nextActive(w);
      w->queue->active = nullptr;
    }
  }
  // Order of teardown: the window's WM_DESTROY, then each child's WM_DESTROY and WM_NCDESTROY,
  // then the window's WM_NCDESTROY.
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
    // One decrement per removed handle, matching the increments made at creation: a dialog with
    // three controls drops the count by four.
    for (HWND h : gone) {
      m.windows.erase(reinterpret_cast<std::uintptr_t>(h));
      --queue->windows;
    }
    noteLocked(UiChange::WindowDestroyed, window);
    // Work queued for the window is dropped with it.
    auto& posted = queue->posted;
    // Posted messages addressed to the window or any of its children are discarded so none reaches
    // a handle that no longer exists.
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
      // The foreground passes to the successor only when this window was the active one.
      m.foreground = was_active ? next : nullptr;
    }
    m.changed.notify_all();
  }
  // Activation sends WM_ACTIVATE, so it happens after the lock is released.
  if (was_active && next != nullptr) {
    activateWindow(next);
  }
  return TRUE;
}

// Returns whether the window was visible before; any command other than SW_HIDE shows it, and a
// call from another thread is carried to the owning thread as kMsgCrossShow.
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
      lock.unlock();
      return static_cast<BOOL>(SendMessageA(window, kMsgCrossShow, command, 0));
    }
    was_visible = w->visible;
    // The observer hears only of a real change: hiding an already hidden window reports nothing.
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
      // Showing a top-level window activates it unless the command is SW_SHOWNA or
      // SW_SHOWNOACTIVATE; controls never activate here.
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
  // The desktop handle is not in the window map, so it is answered before the lookup.
  if (window == desktopHandle()) {
    return TRUE;
  }
  Lock lock(model().mutex);
  return findWindow(window) != nullptr ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  Lock lock(model().mutex);
  // Visible only when the window and every parent up to its top-level window are visible; a parent
  // chain that ends at a missing handle gives FALSE.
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

// Reads only the window's own flag; a control of a disabled dialog still reports enabled here.
BOOL IsWindowEnabled(HWND window) {
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  return w != nullptr && w->enabled ? TRUE : FALSE;
}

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
    // Returns TRUE when the window was disabled before the call; asking for the state it already
    // has returns early and sends no WM_ENABLE.
    if (was_disabled == (enable == FALSE)) {
      return was_disabled ? TRUE : FALSE;
    }
    w->enabled = enable != FALSE;
    noteLocked(UiChange::Enabled, window, w->enabled ? 1 : 0);
    // Disabling the focused window leaves its thread with no focus.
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
  // The previous active window is read before validation; an invalid target returns null instead.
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
    // A null target clears the focus and activates nothing.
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
  // Focusing a control activates its dialog, since activateWindow climbs to the top-level window.
  activateWindow(window);
  return previous;
}

HWND GetParent(HWND window) {
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  if (w == nullptr) {
    return nullptr;
  }
  // Controls answer with their dialog, top-level windows with their owner.
  return w->parent != nullptr ? w->parent : w->owner;
}

HWND GetWindow(HWND window, UINT command) {
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  // GW_OWNER is the only command answered; any other yields null.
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
  // Every window lives in this process, so the process id is the caller's own.
  if (process_id != nullptr) {
    *process_id = static_cast<DWORD>(getpid());
  }
  return w->queue->thread_id;
}
