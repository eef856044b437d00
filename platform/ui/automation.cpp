/*
 * Drives and inspects the simulated window model from a test's side. Queries copy window, control,
 * menu, box and file-dialog state into plain info structs while holding the model mutex. Actions
 * check that a person could reach the control, then post person-style messages to the owning
 * thread's queue. Waits block on the model's changed condition variable with the mutex held,
 * re-checking a predicate each time the model signals. Answers for message boxes and file dialogs
 * can be queued ahead or set as standing, and clearRecords drops closed records together with all
 * such answers.
 */
#include "platform/ui/automation.h"

#include <chrono>

#include "platform/ui/modal_boxes.h"
#include "platform/ui/ui_model.h"

namespace velnor::ui::automation {

using namespace velnor::ui::detail;

namespace {

// Any kind not listed here is reported as "desktop".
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

// Requires the lock.
ControlInfo describe(const Window& w) {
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
  // Converts position and size to edges: x 10 with cx 100 gives left 10 and right 110.
  info.rect = RECT{w.x, w.y, w.x + w.cx, w.y + w.cy};
  // Only edit controls are flagged as password fields; an ES_PASSWORD bit in another kind's style
  // is ignored.
  info.password = w.kind == Kind::Edit && (w.style & ES_PASSWORD) != 0;
  // True when the control's thread queue has this handle as its focus; a window without a queue is
  // never focused.
  info.focused = w.queue != nullptr && w.queue->focus == w.handle;
  return info;
}

// Requires the lock. Why a person's input cannot reach the control, or "".
std::string refusal(Window* w) {
  if (w == nullptr) {
    return "no such window";
  }
  // The checks run in order: visibility of the control or of its top-level window first, then the
  // control's own enabled flag, then the top-level window's. So a hidden and disabled control
  // reports "not visible".
  Window* top = topLevelOf(w);
  if (top == nullptr || !top->visible || !w->visible) {
    return "not visible";
  }
  if (!w->enabled) {
    return "disabled";
  }
  if (!top->enabled) {
    return "window disabled";
  }
  return "";
}

// Requires the lock.
Window* controlOf(HWND dialog, int id) {
  // Searches only the dialog's direct children, and the first child with a matching id wins; a
  // control nested deeper is not found.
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

Result<void> post(HWND target, UINT message, WPARAM wparam = 0, LPARAM lparam = 0,
                  unsigned modifiers = 0) {
  // Callers hold the model lock when posting. A false return from postLocked is reported as an
  // unknown window.
  if (!postLocked(target, MSG{target, message, wparam, lparam, 0, POINT{0, 0}}, modifiers)) {
    return fail("no such window");
  }
  return {};
}

void postKey(HWND target, UINT vk, unsigned modifiers) {
  // Alt without Control makes a system key (WM_SYSKEYDOWN/UP), while Ctrl+Alt stays an ordinary
  // key. Both the down and the up message are posted.
  const bool sys = (modifiers & kAlt) != 0 && (modifiers & kControl) == 0;
  postLocked(target, MSG{target, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1, 0, POINT{0, 0}},
             modifiers);
  postLocked(target,
             MSG{target, sys ? WM_SYSKEYUP : WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u), 0,
                 POINT{0, 0}},
             modifiers);
}

// Checks run in order: the control exists, is an edit or combo box, is reachable, and an edit is
// not read-only. It then posts a focus message, a select-all when replacing, and one message per
// byte.
Result<void> typeChars(HWND dialog, int id, const std::string& text, bool replace) {
  Lock lock(model().mutex);
  Window* c = controlOf(dialog, id);
  if (c == nullptr) {
    return fail("no such control");
  }
  if (c->kind != Kind::Edit && c->kind != Kind::ComboBox) {
    return fail("not a text field");
  }
  if (std::string why = refusal(c); !why.empty()) {
    return fail(why);
  }
  if (c->kind == Kind::Edit && (c->style & ES_READONLY)) {
    return fail("read-only");
  }
  HWND target = c->handle;
  post(target, kMsgPersonFocus);
  // For a replace with empty text, a backspace after the select-all empties the field. With text,
  // no backspace is sent, and the first typed character follows the select-all directly.
  if (replace) {
    post(target, kMsgPersonSelectAll);
    if (text.empty()) {
      post(target, WM_CHAR, '\b');
    }
  }
  // Newline, tab and backspace go as key presses (Return, Tab, Back). Every other byte, including
  // each byte of a UTF-8 sequence, goes as its own WM_CHAR with a value of 0..255.
  for (unsigned char ch : text) {
    if (ch == '\n') {
      postKey(target, VK_RETURN, 0);
    } else if (ch == '\t') {
      postKey(target, VK_TAB, 0);
    } else if (ch == '\b') {
      postKey(target, VK_BACK, 0);
    } else {
      post(target, WM_CHAR, ch);
    }
  }
  return {};
}

// Evaluates pred under the model lock, first at once and then again after each notification of
// changed, until the time-out. It returns the last result, so nullopt means the time ran out
// without a match. pred may read the model directly because the lock is held.
template <typename T, typename Pred>
std::optional<T> waitFor(DWORD timeout_ms, Pred pred) {
  Lock lock(model().mutex);
  std::optional<T> found;
  model().changed.wait_for(lock.raw(), std::chrono::milliseconds(timeout_ms), [&] {
    found = pred();
    return found.has_value();
  });
  return found;
}

// Requires the lock.
BoxInfo describeBox(const BoxRecord& box) {
  BoxInfo info;
  info.id = box.id;
  info.text = box.text;
  info.title = box.title;
  info.type = box.type;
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
  // The answer is copied only when the dialog has one; otherwise info.answer stays empty.
  if (d.answer) {
    info.answer = FileChoice{d.answer->ok, d.answer->path, d.answer->filter_index};
  }
  return info;
}

// Walks the menu depth first, adding each item before the items of its submenu. Paths join levels
// with '>', so "Open" under "File" gets the path "File>Open", and a separator's text is "-".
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

// A menu text without its '&' marks ("&&" stands for one '&').
std::string withoutMarks(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
    }
    out += text[i];
  }
  return out;
}

// Lists command items only. Popups are flattened into the commands of their submenus, and
// separators are left out.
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

std::vector<WindowInfo> topLevelWindows() {
  Lock lock(model().mutex);
  std::vector<WindowInfo> result;
  for (auto& [key, w] : model().windows) {
    // Only dialogs without a parent count as top-level windows.
    if (w->kind != Kind::Dialog || w->parent != nullptr) {
      continue;
    }
    result.push_back(WindowInfo{w->handle, w->text, w->owner, w->visible, w->enabled,
                                model().foreground == w->handle,
                                w->queue ? w->queue->thread_id : 0});
  }
  return result;
}

// A visible match wins over hidden ones. Among hidden matches the first in the model's window
// order is returned, and nullptr when none matches.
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
  return describe(*c);
}

// Unlike control, this looks up any window by its handle, not only a child of a dialog.
std::optional<ControlInfo> controlInfo(HWND control) {
  Lock lock(model().mutex);
  Window* c = detail::findWindow(control);
  if (c == nullptr) {
    return std::nullopt;
  }
  return describe(*c);
}

// Follows the order of the dialog's children list and skips handles no longer in the model.
std::vector<ControlInfo> controls(HWND dialog) {
  Lock lock(model().mutex);
  std::vector<ControlInfo> result;
  if (Window* w = detail::findWindow(dialog)) {
    for (HWND child : w->children) {
      if (Window* c = detail::findWindow(child)) {
        result.push_back(describe(*c));
      }
    }
  }
  return result;
}

// Finds the command anywhere in the window's menu; a greyed item is returned with its grayed flag
// set rather than skipped.
std::optional<MenuItemInfo> menuItem(HWND window, UINT command) {
  Lock lock(model().mutex);
  Window* w = detail::findWindow(window);
  if (w == nullptr || w->menu == nullptr) {
    return std::nullopt;
  }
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

Result<void> click(HWND dialog, int id) {
  Lock lock(model().mutex);
  Window* c = controlOf(dialog, id);
  if (c == nullptr) {
    return fail("no such control");
  }
  // A static control is clickable only with SS_NOTIFY, and a button whose type is group box never
  // is.
  if (c->kind != Kind::Button && !(c->kind == Kind::Static && (c->style & SS_NOTIFY))) {
    return fail("not clickable");
  }
  if (c->kind == Kind::Button && (c->style & BS_TYPEMASK) == BS_GROUPBOX) {
    return fail("not clickable");
  }
  if (std::string why = refusal(c); !why.empty()) {
    return fail(why);
  }
  // Focus is posted before the click so the control gets it first. The click's result is returned;
  // the focus post's result is not checked.
  post(c->handle, kMsgPersonFocus);
  return post(c->handle, kMsgPersonClick);
}

Result<void> clickMenu(HWND window, UINT command) {
  Lock lock(model().mutex);
  Window* w = detail::findWindow(window);
  // Only top-level windows are accepted here, so a child handle is refused as "no such window".
  if (w == nullptr || w->parent != nullptr) {
    return fail("no such window");
  }
  if (w->menu == nullptr) {
    return fail("no menu");
  }
  MenuItem* item = findMenuCommand(w->menu, command);
  if (item == nullptr) {
    return fail("no such menu command");
  }
  // A command that exists is still refused when menuCommandChoosable says no, and this is reported
  // as "greyed".
  if (!menuCommandChoosable(w->menu, command)) {
    return fail("greyed");
  }
  if (std::string why = refusal(w); !why.empty()) {
    return fail(why);
  }
  return post(window, kMsgPersonMenuCommand, command);
}

std::vector<MenuEntry> menuEntries(HWND window) {
  Lock lock(model().mutex);
  std::vector<MenuEntry> result;
  Window* w = detail::findWindow(window);
  if (w != nullptr && w->menu != nullptr) {
    collectEntries(w->menu, "", &result);
  }
  return result;
}

// Matches the text, ignoring '&' marks, first against whole paths and then against item texts.
// "File>Open" is found by its path; "Open" is found by text only when no path matched and exactly
// one item has that text. More than one match of the winning kind gives "menu text not unique".
Result<void> clickMenuText(HWND window, const std::string& text) {
  const std::string wanted = withoutMarks(text);
  std::vector<UINT> by_path, by_text;
  for (const MenuEntry& entry : menuEntries(window)) {
    if (entry.kind != MenuEntry::Kind::Command) {
      continue;
    }
    if (withoutMarks(entry.path) == wanted) {
      by_path.push_back(entry.command);
    } else if (withoutMarks(entry.text) == wanted) {
      by_text.push_back(entry.command);
    }
  }
  if (by_path.size() == 1) {
    return clickMenu(window, by_path[0]);
  }
  if (by_path.empty() && by_text.size() == 1) {
    return clickMenu(window, by_text[0]);
  }
  return fail(by_path.empty() && by_text.empty() ? "no such menu command" : "menu text not unique");
}

// Matches a top-level dialog by exact caption that is not being destroyed; when visible is false,
// a hidden one also counts. Returns nullptr on time-out.
HWND waitForWindow(const std::string& caption, DWORD timeout_ms, bool visible) {
  Lock lock(model().mutex);
  HWND found = nullptr;
  model().changed.wait_for(lock.raw(), std::chrono::milliseconds(timeout_ms), [&] {
    for (auto& [key, w] : model().windows) {
      if (w->kind == Kind::Dialog && w->parent == nullptr && w->text == caption && !w->destroying &&
          (w->visible || !visible)) {
        found = w->handle;
        return true;
      }
    }
    return false;
  });
  return found;
}

// True when the handle is gone from the model before the time-out; a handle already unknown
// returns true at once.
bool waitForWindowGone(HWND window, DWORD timeout_ms) {
  Lock lock(model().mutex);
  return model().changed.wait_for(lock.raw(), std::chrono::milliseconds(timeout_ms),
                                  [&] { return detail::findWindow(window) == nullptr; });
}

std::optional<ControlInfo> waitForControl(HWND dialog, int id,
                                          const std::function<bool(const ControlInfo&)>& done,
                                          DWORD timeout_ms) {
  return waitFor<ControlInfo>(timeout_ms, [&]() -> std::optional<ControlInfo> {
    Window* c = controlOf(dialog, id);
    if (c == nullptr) {
      return std::nullopt;
    }
    ControlInfo info = describe(*c);
    return done(info) ? std::optional<ControlInfo>(std::move(info)) : std::nullopt;
  });
}

// Unlike type, the whole text is queued on the control, and a single message asks its thread to
// apply it as one edit rather than as keystrokes.
Result<void> editText(HWND control, const std::string& text) {
  Lock lock(model().mutex);
  Window* c = detail::findWindow(control);
  if (c == nullptr) {
    return fail("no such control");
  }
  if (c->kind != Kind::Edit && c->kind != Kind::ComboBox) {
    return fail("not a text field");
  }
  if (std::string why = refusal(c); !why.empty()) {
    return fail(why);
  }
  c->pending_edits.push_back(text);
  return post(control, kMsgPersonEdit);
}

Result<void> type(HWND dialog, int id, const std::string& text) {
  return typeChars(dialog, id, text, false);
}

Result<void> replaceText(HWND dialog, int id, const std::string& text) {
  return typeChars(dialog, id, text, true);
}

// The range check comes before the reachability check, so an out-of-range index on a hidden list
// reports "no such entry". Focus is posted before the choice.
Result<void> choose(HWND dialog, int id, int index) {
  Lock lock(model().mutex);
  Window* c = controlOf(dialog, id);
  if (c == nullptr) {
    return fail("no such control");
  }
  if (c->kind != Kind::ComboBox && c->kind != Kind::ListBox) {
    return fail("not a list");
  }
  if (index < 0 || index >= static_cast<int>(c->items.size())) {
    return fail("no such entry");
  }
  if (std::string why = refusal(c); !why.empty()) {
    return fail(why);
  }
  post(c->handle, kMsgPersonFocus);
  return post(c->handle, kMsgPersonChoose, static_cast<WPARAM>(index));
}

// Takes the first exact match. The lock is released before calling choose, which locks the same
// mutex itself.
Result<void> chooseText(HWND dialog, int id, const std::string& text) {
  int index = -1;
  {
    Lock lock(model().mutex);
    Window* c = controlOf(dialog, id);
    if (c == nullptr) {
      return fail("no such control");
    }
    for (std::size_t i = 0; i < c->items.size(); ++i) {
      if (c->items[i] == text) {
        index = static_cast<int>(i);
        break;
      }
    }
  }
  if (index < 0) {
    return fail("no such entry");
  }
  return choose(dialog, id, index);
}

Result<void> pressKey(HWND window, int id, UINT virtual_key, unsigned modifiers) {
  Lock lock(model().mutex);
  Window* w = detail::findWindow(window);
  if (w == nullptr) {
    return fail("no such window");
  }
  Window* target = w;
  // A non-zero id targets that control. With id 0 the key goes to the focused control when it lies
  // in the same top-level window, and otherwise to the window itself.
  if (id != 0) {
    target = controlOf(window, id);
    if (target == nullptr) {
      return fail("no such control");
    }
  } else if (w->queue != nullptr && w->queue->focus != nullptr) {
    Window* focus = detail::findWindow(w->queue->focus);
    if (focus != nullptr && topLevelOf(focus) == topLevelOf(w)) {
      target = focus;
    }
  }
  if (std::string why = refusal(target); !why.empty()) {
    return fail(why);
  }
  // When the target's top-level window is not the foreground one, an activate message is posted
  // first so that it comes before the key.
  if (Window* top = topLevelOf(target); top != nullptr && model().foreground != top->handle) {
    post(top->handle, kMsgPersonActivate);
  }
  // Only Shift, Control and Alt are passed on; any other modifier bits are dropped.
  postKey(target->handle, virtual_key, modifiers & (kShift | kControl | kAlt));
  return {};
}

// Unlike close, this checks only visibility, so a disabled window can still be activated.
Result<void> activate(HWND window) {
  Lock lock(model().mutex);
  Window* w = detail::findWindow(window);
  if (w == nullptr || w->parent != nullptr) {
    return fail("no such window");
  }
  if (!w->visible) {
    return fail("not visible");
  }
  return post(window, kMsgPersonActivate);
}

// A handle without a parent is refused, so a top-level window cannot be focused here.
Result<void> focus(HWND control) {
  Lock lock(model().mutex);
  Window* c = detail::findWindow(control);
  if (c == nullptr || c->parent == nullptr) {
    return fail("no such control");
  }
  if (std::string why = refusal(c); !why.empty()) {
    return fail(why);
  }
  return post(control, kMsgPersonFocus);
}

// Closing goes as WM_SYSCOMMAND with SC_CLOSE and is refused for hidden or disabled windows.
Result<void> close(HWND window) {
  Lock lock(model().mutex);
  Window* w = detail::findWindow(window);
  if (w == nullptr || w->parent != nullptr) {
    return fail("no such window");
  }
  if (std::string why = refusal(w); !why.empty()) {
    return fail(why);
  }
  return post(window, WM_SYSCOMMAND, SC_CLOSE);
}

// Appends to the list of answers kept for boxes still to open.
void answerNextBox(int button) {
  Lock lock(model().mutex);
  model().next_box_answers.push_back(button);
}

void setStandingBoxAnswer(std::optional<int> button) {
  Lock lock(model().mutex);
  model().standing_box_answer = button;
}

void answerNextFileDialog(FileChoice choice) {
  Lock lock(model().mutex);
  model().next_file_answers.push_back(FileAnswer{choice.ok, choice.path, choice.filter_index});
}

void setStandingFileAnswer(std::optional<FileChoice> choice) {
  Lock lock(model().mutex);
  if (choice) {
    model().standing_file_answer = FileAnswer{choice->ok, choice->path, choice->filter_index};
  } else {
    model().standing_file_answer.reset();
  }
}

namespace {

// The box a request names: `box_id` itself, or for 0 the oldest open box
// (0 when none is open).
int namedBox(int box_id) {
  // The oldest open box is the first open one in model order. The lock is released on return, so
  // that box may close before answerOpenBox runs.
  if (box_id != 0) {
    return box_id;
  }
  Lock lock(model().mutex);
  for (const BoxRecord& box : model().boxes) {
    if (box.open) {
      return box.id;
    }
  }
  return 0;
}

}  // namespace

Result<void> answerBox(int box_id, int button) {
  box_id = namedBox(box_id);
  if (box_id == 0) {
    return fail("no open box");
  }
  std::string error;
  if (!answerOpenBox(box_id, button, &error)) {
    return fail(error);
  }
  return {};
}

// With id 0, picks the first open file dialog in model order, the same way answerBox picks a box.
Result<void> answerFileDialog(int dialog_id, const FileChoice& choice) {
  if (dialog_id == 0) {
    Lock lock(model().mutex);
    for (const FileDialogRecord& dialog : model().file_dialogs) {
      if (dialog.open) {
        dialog_id = dialog.id;
        break;
      }
    }
    if (dialog_id == 0) {
      return fail("no open file dialog");
    }
  }
  std::string error;
  if (!answerOpenFileDialog(dialog_id, FileAnswer{choice.ok, choice.path, choice.filter_index},
                            &error)) {
    return fail(error);
  }
  return {};
}

std::vector<BoxInfo> boxes() {
  Lock lock(model().mutex);
  std::vector<BoxInfo> result;
  for (const BoxRecord& box : model().boxes) {
    result.push_back(describeBox(box));
  }
  return result;
}

std::optional<BoxInfo> waitForOpenBox(DWORD timeout_ms) {
  return waitForOpenBox(timeout_ms, "");
}

// An empty title matches any open box; otherwise the first open box with exactly that title is
// returned.
std::optional<BoxInfo> waitForOpenBox(DWORD timeout_ms, const std::string& title) {
  return waitFor<BoxInfo>(timeout_ms, [&]() -> std::optional<BoxInfo> {
    for (const BoxRecord& box : model().boxes) {
      if (box.open && (title.empty() || box.title == title)) {
        return describeBox(box);
      }
    }
    return std::nullopt;
  });
}

std::vector<FileDialogInfo> fileDialogs() {
  Lock lock(model().mutex);
  std::vector<FileDialogInfo> result;
  for (const FileDialogRecord& dialog : model().file_dialogs) {
    result.push_back(describeFileDialog(dialog));
  }
  return result;
}

std::optional<FileDialogInfo> waitForOpenFileDialog(DWORD timeout_ms) {
  return waitFor<FileDialogInfo>(timeout_ms, []() -> std::optional<FileDialogInfo> {
    for (const FileDialogRecord& dialog : model().file_dialogs) {
      if (dialog.open) {
        return describeFileDialog(dialog);
      }
    }
    return std::nullopt;
  });
}

// Records of boxes and file dialogs still open are kept; closed ones and every queued or standing
// answer are dropped.
void clearRecords() {
  Lock lock(model().mutex);
  Model& m = model();
  std::erase_if(m.boxes, [](const BoxRecord& box) { return !box.open; });
  std::erase_if(m.file_dialogs, [](const FileDialogRecord& d) { return !d.open; });
  m.next_box_answers.clear();
  m.standing_box_answer.reset();
  m.next_file_answers.clear();
  m.standing_file_answer.reset();
}

// True once every other live thread queue is idle, meaning it is waiting for input with no posted
// or sent messages and no timers. The calling thread is skipped since it is the one waiting, and
// queues that have expired or ended count as idle.
bool waitIdle(DWORD timeout_ms) {
  const DWORD self = GetCurrentThreadId();
  Lock lock(model().mutex);
  return model().changed.wait_for(lock.raw(), std::chrono::milliseconds(timeout_ms), [self] {
    for (auto& [id, weak] : model().queues) {
      std::shared_ptr<ThreadQueue> queue = weak.lock();
      if (!queue || queue->ended || id == self) {
        continue;
      }
      // A thread without a window counts as busy until it ends or waits in
      // a loop: it is a worker whose work is not done yet. A running timer
      // still has work to bring.
      if (!queue->waiting_for_input || !queue->posted.empty() || !queue->sent.empty() ||
          !queue->timers.empty()) {
        return false;
      }
    }
    return true;
  });
}

}  // namespace velnor::ui::automation
