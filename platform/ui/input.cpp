// The input seam: a person's input checked against the model and queued to
// the window's thread.
#include "platform/ui/input.h"

#include <string>
#include <vector>

#include "platform/ui/modal_boxes.h"
#include "platform/ui/ui_model.h"

namespace velnor::ui::input {

using namespace velnor::ui::detail;

namespace {

// Requires the lock. Why a person's input cannot reach the control, or "".
std::string refusal(Window* w) {
  // The checks run in this order and the first that fails is the reason given, so a control that
  // is both hidden and disabled reports "not visible". Both the control and its top-level window
  // must be visible, and each must be enabled.
  if (w == nullptr) {
    return "no such window";
  }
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

// Every caller here already holds model().mutex when it posts. The message carries time 0 and
// point (0, 0), and the only failure reported is a target that postLocked does not accept.
Result<void> post(HWND target, UINT message, WPARAM wparam = 0, LPARAM lparam = 0,
                  unsigned modifiers = 0) {
  if (!postLocked(target, MSG{target, message, wparam, lparam, 0, POINT{0, 0}}, modifiers)) {
    return fail("no such window");
  }
  return {};
}

// Alt without Control makes the pair WM_SYSKEYDOWN/WM_SYSKEYUP: kAlt (4) is a system key, while
// kAlt|kControl (6) is a plain WM_KEYDOWN. The lParam values follow the Win32 layout, with a
// repeat count of 1 and, on the up message, the previous-state and transition bits set. Whether
// either post succeeds is not checked.
void postKey(HWND target, UINT vk, unsigned modifiers) {
  const bool sys = (modifiers & kAlt) != 0 && (modifiers & kControl) == 0;
  postLocked(target, MSG{target, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1, 0, POINT{0, 0}},
             modifiers);
  postLocked(target,
             MSG{target, sys ? WM_SYSKEYUP : WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u), 0,
                 POINT{0, 0}},
             modifiers);
}

// All checks happen before anything is queued, so a refused call posts nothing. The read-only test
// applies to edits only, not to combo boxes.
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
  if (replace) {
    post(target, kMsgPersonSelectAll);
    // Select-all followed by one backspace empties the field. With non-empty text, the first typed
    // character overwrites the selection instead.
    if (text.empty()) {
      post(target, WM_CHAR, '\b');
    }
  }
  // The text is walked byte by byte, so a multi-byte UTF-8 character becomes several WM_CHAR
  // messages. Newline, tab and backspace become down/up key pairs so the accelerators see them.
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

// A menu text without its '&' marks ("&&" stands for one '&').
std::string withoutMarks(const std::string& text) {
  // An '&' drops itself and keeps the next character, whatever it is. A trailing '&' is kept. For
  // example, "&File>&Load..." gives "File>Load..." and "A&&B" gives "A&B".
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// Buttons are clickable except group boxes, and statics are clickable only with SS_NOTIFY. Focus
// is queued before the click, so the control holds the focus when the click is handled.
Result<void> click(HWND dialog, int id) {
  Lock lock(model().mutex);
  Window* c = controlOf(dialog, id);
  if (c == nullptr) {
    return fail("no such control");
  }
  if (c->kind != Kind::Button && !(c->kind == Kind::Static && (c->style & SS_NOTIFY))) {
    return fail("not clickable");
  }
  if (c->kind == Kind::Button && (c->style & BS_TYPEMASK) == BS_GROUPBOX) {
    return fail("not clickable");
  }
  if (std::string why = refusal(c); !why.empty()) {
    return fail(why);
  }
  post(c->handle, kMsgPersonFocus);
  return post(c->handle, kMsgPersonClick);
}

Result<void> clickMenu(HWND window, UINT command) {
  Lock lock(model().mutex);
  Window* w = detail::findWindow(window);
  // Only top-level windows (no parent) have a menu bar to click.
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
  // The greyed test runs before the window's own refusal, so a greyed command in a hidden window
  // reports "greyed".
  if (!menuCommandChoosable(w->menu, command)) {
    return fail("greyed");
  }
  if (std::string why = refusal(w); !why.empty()) {
    return fail(why);
  }
  return post(window, kMsgPersonMenuCommand, command);
}

Result<void> clickMenuText(HWND window, const std::string& text) {
  // Only command entries count. An entry whose path matches is never also counted by its text. One
  // path match wins over any number of text matches: with "Save" under both File and Edit, "Save"
  // is "menu text not unique" while "File>Save" clicks. clickMenu then checks the command again
  // under the lock.
  const std::string wanted = withoutMarks(text);
  std::vector<UINT> by_path, by_text;
  for (const view::MenuEntry& entry : view::menuEntries(window)) {
    if (entry.kind != view::MenuEntry::Kind::Command) {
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
  // Each call queues its own text, and the kMsgPersonEdit posted after it takes effect in order on
  // the window's thread.
  c->pending_edits.push_back(text);
  return post(control, kMsgPersonEdit);
}

Result<void> type(HWND dialog, int id, const std::string& text) {
  return typeChars(dialog, id, text, false);
}

Result<void> replaceText(HWND dialog, int id, const std::string& text) {
  return typeChars(dialog, id, text, true);
}

Result<void> choose(HWND dialog, int id, int index) {
  Lock lock(model().mutex);
  Window* c = controlOf(dialog, id);
  if (c == nullptr) {
    return fail("no such control");
  }
  if (c->kind != Kind::ComboBox && c->kind != Kind::ListBox) {
    return fail("not a list");
  }
  // The index is checked against the items the list holds now, under the lock.
  if (index < 0 || index >= static_cast<int>(c->items.size())) {
    return fail("no such entry");
  }
  if (std::string why = refusal(c); !why.empty()) {
    return fail(why);
  }
  post(c->handle, kMsgPersonFocus);
  return post(c->handle, kMsgPersonChoose, static_cast<WPARAM>(index));
}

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
  // With id 0 the key goes to the queue's focused window only when it belongs to the same
  // top-level window; otherwise it goes to the window itself.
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
  // Activation is queued before the keys, and only when the window is not already in the
  // foreground.
  if (Window* top = topLevelOf(target); top != nullptr && model().foreground != top->handle) {
    post(top->handle, kMsgPersonActivate);
  }
  // Modifier bits other than Shift, Control and Alt are dropped: 8|kShift becomes kShift.
  postKey(target->handle, virtual_key, modifiers & (kShift | kControl | kAlt));
  return {};
}

Result<void> activate(HWND window) {
  Lock lock(model().mutex);
  Window* w = detail::findWindow(window);
  if (w == nullptr || w->parent != nullptr) {
    return fail("no such window");
  }
  // Unlike the other inputs, activation checks only visibility, not whether the window is enabled.
  if (!w->visible) {
    return fail("not visible");
  }
  return post(window, kMsgPersonActivate);
}

Result<void> focus(HWND control) {
  Lock lock(model().mutex);
  Window* c = detail::findWindow(control);
  // A window without a parent is refused here, so only child controls take focus this way.
  if (c == nullptr || c->parent == nullptr) {
    return fail("no such control");
  }
  if (std::string why = refusal(c); !why.empty()) {
    return fail(why);
  }
  return post(control, kMsgPersonFocus);
}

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

namespace {

// The box a request names: `box_id` itself, or for 0 the oldest open box
// (0 when none is open).
int namedBox(int box_id) {
  // The lock is taken only to look up an open box when id 0 is given. A nonzero id is returned
  // unchecked and left to answerOpenBox.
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
  // namedBox has released the lock by the time answerOpenBox runs; its error text becomes the
  // failure.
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

Result<void> answerFileDialog(int dialog_id, const FileChoice& choice) {
  // An id of 0 picks the first open record in model().file_dialogs, as namedBox does for boxes.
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

}  // namespace velnor::ui::input
