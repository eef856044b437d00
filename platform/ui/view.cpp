// The snapshots of the view seam, read from the model under its lock.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/modal_boxes.h"
#include "platform/ui/ui_model.h"
#include "platform/ui/view.h"

namespace velnor::ui::detail {

using view::BoxInfo;
using view::ControlInfo;
using view::FileDialogInfo;
using view::MenuEntry;
using view::MenuItemInfo;

namespace {

// Gives the string that ControlInfo::kind carries; any kind not listed, the desktop included,
// reads as "desktop".
const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Static:
      return "static";
    case Kind::Edit:
      return "edit";
    case Kind::Button:
      return "button";
    case Kind::ComboBox:
      return "combobox";
    case Kind::ListBox:
      return "listbox";
    case Kind::Dialog:
      return "dialog";
    default:
      return "desktop";
  }
}

}  // namespace

// Requires the model lock: copies a window's fields into a value snapshot that stays valid after
// the lock is released.
ControlInfo describeControl(const Window& w) {
  ControlInfo info;
  info.hwnd = w.handle;
  info.kind = kindName(w.kind);
  info.id = w.id;
  info.text = w.text;
  info.enabled = w.enabled;
  info.visible = w.visible;
  info.check = w.check;
  info.items = w.items;
  info.selection = w.selection;
  info.style = w.style;
  info.ex_style = w.ex_style;
  // The rectangle is built from position and size: x=10, y=5, cx=50, cy=14 gives {10, 5, 60, 19}.
  info.rect = RECT{w.x, w.y, w.x + w.cx, w.y + w.cy};
  // Only edits can be password fields, and only when their style carries ES_PASSWORD.
  info.password = w.kind == Kind::Edit && (w.style & ES_PASSWORD) != 0;
  // Compared against the owning thread's focus, so a control counts as focused even when its
  // dialog is not the one in front.
  info.focused = w.queue != nullptr && w.queue->focus == w.handle;
  return info;
}

// Requires the model lock. Only direct children of the dialog are searched, and the first child
// with the id wins; an unknown dialog or id gives null.
Window* controlOf(HWND dialog, int id) {
  Window* w = detail::findWindow(dialog);
  if (w == nullptr) {
    return nullptr;
  }
  for (HWND child : w->children) {
    Window* c = detail::findWindow(child);
    if (c != nullptr && c->id == id) {
      return c;
    }
  }
  return nullptr;
}

BoxInfo describeBox(const BoxRecord& box) {
  BoxInfo info;
  info.id = box.id;
  info.text = box.text;
  info.title = box.title;
  info.type = box.type;
  // The button list and default button are worked out from the type bits, not stored in the
  // record.
  info.buttons = boxButtons(box.type);
  info.default_button = boxDefaultButton(box.type);
  info.owner = box.owner;
  info.thread_id = box.thread_id;
  info.open = box.open;
  info.answer = box.answer;
  return info;
}

FileDialogInfo describeFileDialog(const FileDialogRecord& d) {
  FileDialogInfo info;
  info.id = d.id;
  info.save = d.save;
  info.owner = d.owner;
  info.filters = d.filters;
  info.filter_index = d.filter_index;
  info.initial_dir = d.initial_dir;
  info.title = d.title;
  info.flags = d.flags;
  info.buffer_size = d.buffer_size;
  info.initial_name = d.initial_name;
  info.default_ext = d.default_ext;
  info.open = d.open;
  // answer stays empty until the record holds one, and is then converted to input::FileChoice.
  if (d.answer) {
    info.answer = input::FileChoice{d.answer->ok, d.answer->path, d.answer->filter_index};
  }
  return info;
}

namespace {

// Depth-first walk: each item is appended before the items of its popup, so a popup's contents
// follow it directly. A "File" popup holding "Open" yields paths "File" and then "File>Open".
// Separators get the text "-", and an unknown menu handle contributes nothing.
void collectEntries(HMENU menu, const std::string& above, std::vector<MenuEntry>* out) {
  Menu* m = findMenu(menu);
  if (m == nullptr) {
    return;
  }
  for (const MenuItem& item : m->items) {
    MenuEntry entry;
    entry.text = item.separator ? "-" : item.text;
    entry.path = above.empty() ? entry.text : above + ">" + entry.text;
    entry.command = item.id;
    entry.checked = (item.state & MFS_CHECKED) != 0;
    entry.grayed = (item.state & MFS_GRAYED) != 0;
    entry.kind = item.separator          ? MenuEntry::Kind::Separator
                 : item.popup != nullptr ? MenuEntry::Kind::Popup
                                         : MenuEntry::Kind::Command;
    out->push_back(entry);
    if (item.popup != nullptr) {
      collectEntries(item.popup, entry.path, out);
    }
  }
}

// Lists only commands: popups are descended into but not listed themselves, and separators are
// skipped.
void collectCommands(HMENU menu, std::vector<MenuItemInfo>* out) {
  Menu* m = findMenu(menu);
  if (m == nullptr) {
    return;
  }
  for (const MenuItem& item : m->items) {
    if (item.popup != nullptr) {
      collectCommands(item.popup, out);
    } else if (!item.separator) {
      out->push_back(MenuItemInfo{item.id, item.text, (item.state & MFS_CHECKED) != 0,
                                  (item.state & MFS_GRAYED) != 0});
    }
  }
}

}  // namespace

}  // namespace velnor::ui::detail

namespace velnor::ui::view {

using namespace velnor::ui::detail;

std::vector<WindowInfo> topLevelWindows() {
  Lock lock(model().mutex);
  std::vector<WindowInfo> result;
  for (auto& [key, w] : model().windows) {
    // Only dialogs with no parent count as top-level; controls are skipped. The result follows the
    // windows map's iteration order.
    if (w->kind != Kind::Dialog || w->parent != nullptr) {
      continue;
    }
    result.push_back(WindowInfo{w->handle, w->text, w->owner, w->visible, w->enabled,
                                model().foreground == w->handle,
                                w->queue ? w->queue->thread_id : 0});
  }
  return result;
}

// Takes the lock only inside topLevelWindows. The first visible match returns at once; otherwise
// the first hidden match is kept and returned.
HWND findWindow(const std::string& caption) {
  HWND hidden = nullptr;
  for (const WindowInfo& w : topLevelWindows()) {
    if (w.caption == caption) {
      if (w.visible) {
        return w.hwnd;
      }
      if (hidden == nullptr) {
        hidden = w.hwnd;
      }
    }
  }
  return hidden;
}

// The foreground window is process-wide, not per thread, so any thread gets the same answer.
HWND foregroundWindow() {
  Lock lock(model().mutex);
  return model().foreground;
}

std::optional<ControlInfo> control(HWND dialog, int id) {
  Lock lock(model().mutex);
  Window* c = controlOf(dialog, id);
  if (c == nullptr) {
    return std::nullopt;
  }
  return describeControl(*c);
}

std::optional<ControlInfo> controlInfo(HWND control) {
  Lock lock(model().mutex);
  // Written as detail::findWindow because view::findWindow(const std::string&) hides the detail
  // overloads inside this namespace.
  Window* c = detail::findWindow(control);
  if (c == nullptr) {
    return std::nullopt;
  }
  return describeControl(*c);
}

std::vector<ControlInfo> controls(HWND dialog) {
  Lock lock(model().mutex);
  std::vector<ControlInfo> result;
  if (Window* w = detail::findWindow(dialog)) {
    for (HWND child : w->children) {
      if (Window* c = detail::findWindow(child)) {
        result.push_back(describeControl(*c));
      }
    }
  }
  return result;
}

std::optional<MenuItemInfo> menuItem(HWND window, UINT command) {
  Lock lock(model().mutex);
  Window* w = detail::findWindow(window);
  if (w == nullptr || w->menu == nullptr) {
    return std::nullopt;
  }
  // The command is searched for in the window's own menu, popups included as findMenuCommand sees
  // them.
  MenuItem* item = findMenuCommand(w->menu, command);
  if (item == nullptr) {
    return std::nullopt;
  }
  return MenuItemInfo{item->id, item->text, (item->state & MFS_CHECKED) != 0,
                      (item->state & MFS_GRAYED) != 0};
}

std::vector<MenuItemInfo> menuItems(HWND window) {
  Lock lock(model().mutex);
  std::vector<MenuItemInfo> result;
  Window* w = detail::findWindow(window);
  if (w != nullptr && w->menu != nullptr) {
    collectCommands(w->menu, &result);
  }
  return result;
}

std::vector<MenuEntry> menuEntries(HWND window) {
  Lock lock(model().mutex);
  std::vector<MenuEntry> result;
  Window* w = detail::findWindow(window);
  if (w != nullptr && w->menu != nullptr) {
    // The empty prefix makes top-level paths just the item text.
    collectEntries(w->menu, "", &result);
  }
  return result;
}

std::optional<WindowLook> windowLook(HWND window) {
  Lock lock(model().mutex);
  Window* w = detail::findWindow(window);
  if (w == nullptr) {
    return std::nullopt;
  }
  // Reports the stored style as is, unlike GetWindowLongPtrA, which merges the live visible and
  // enabled flags into it.
  return WindowLook{w->font_face, w->font_points, w->owner, w->menu, w->style};
}

std::vector<MenuLine> menuLines(HMENU menu) {
  Lock lock(model().mutex);
  std::vector<MenuLine> lines;
  if (Menu* m = findMenu(menu)) {
    for (const MenuItem& item : m->items) {
      lines.push_back(MenuLine{item.id, item.text, item.state, item.separator, item.popup});
    }
  }
  return lines;
}

std::optional<BoxInfo> box(int record) {
  Lock lock(model().mutex);
  // Linear search over the records; the first one with a matching id is described.
  for (const BoxRecord& b : model().boxes) {
    if (b.id == record) {
      return describeBox(b);
    }
  }
  return std::nullopt;
}

std::optional<FileDialogInfo> fileDialog(int record) {
  Lock lock(model().mutex);
  for (const FileDialogRecord& d : model().file_dialogs) {
    if (d.id == record) {
      return describeFileDialog(d);
    }
  }
  return std::nullopt;
}

}  // namespace velnor::ui::view
