// The control classes: static, edit, button, combo box and list box. Each
// runs on its dialog's thread; state changes are made under the model lock
// and notifications are sent to the dialog after the lock is let go, so a
// handler may read or change the control again (a WM_SETTEXT from inside
// EN_UPDATE raises its own EN_UPDATE and EN_CHANGE before the outer
// EN_CHANGE, and the outer change never restores its text afterwards).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "platform/ui/core/ui_model.h"

namespace velnor::ui::detail {
namespace {

// Compares byte by byte after std::tolower, so only single-byte letters fold. When one string is a
// prefix of the other, the shorter one sorts first: "ab" against "ABC" gives -1.
int compareNoCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) {
      return ca < cb ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Cuts the text to the prefix's length before comparing, so "Apple" starts with "ap". An empty
// prefix matches every item.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && compareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// A null lparam counts as empty text, so WM_SETTEXT with 0 clears a control.
const char* textArg(LPARAM lparam) {
  return lparam != 0 ? reinterpret_cast<const char*>(lparam) : "";
}

// Requires the lock. An item or selection change of a list, held back while
// the list's redrawing is off: the list is told as a whole once it is on.
void noteItems(Window& w, UiChange change, int index, std::string text = {}) {
  // While redraw is off, nothing is noted. setRedraw later sends the whole list once, so inserts,
  // deletes and selection moves made meanwhile are never reported one by one.
  if (w.redraw_off) {
    w.items_held = true;
    return;
  }
  noteLocked(change, w.handle, 0, index, std::move(text));
}

// Requires the lock. WM_SETREDRAW of a list box.
void setRedraw(Window& w, bool on) {
  w.redraw_off = !on;
  // Turning redraw off, or turning it on with nothing held, notes nothing. Only switching it on
  // after held changes sends one ItemsReplaced, carrying every item and the current selection.
  if (!on || !w.items_held) {
    return;
  }
  w.items_held = false;
  UiEvent event;
  event.change = UiChange::ItemsReplaced;
  event.window = w.handle;
  event.index = w.selection;
  event.items = w.items;
  noteLocked(std::move(event));
}

// List part shared by combo and list boxes. Requires the lock.
LRESULT addItem(Window& w, const std::string& text, bool sorted) {
  // Unsorted items go at the end. A sorted item goes after every equal one through upper_bound, so
  // duplicates keep the order they were added in. Adding "b" to {"A","B","c"} puts it at index 2.
  // This relies on the list already being in order.
  std::size_t index = w.items.size();
  if (sorted) {
    auto it = std::upper_bound(
        w.items.begin(), w.items.end(), text,
        [](const std::string& a, const std::string& b) { return compareNoCase(a, b) < 0; });
    index = static_cast<std::size_t>(it - w.items.begin());
  }
  w.items.insert(w.items.begin() + static_cast<std::ptrdiff_t>(index), text);
  // A selection at or after the new index moves down one, so it stays on the same item. A
  // selection of -1 stays -1, because the index is never negative.
  if (w.selection >= static_cast<int>(index)) {
    ++w.selection;
  }
  noteItems(w, UiChange::ItemInserted, static_cast<int>(index), text);
  return static_cast<LRESULT>(index);
}

LRESULT insertItem(Window& w, WPARAM wparam, const std::string& text) {
  const auto index = static_cast<std::intptr_t>(wparam);
  // wparam -1 appends and leaves the selection alone. Any other index may equal the count, which
  // also appends.
  if (index == -1) {
    w.items.push_back(text);
    noteItems(w, UiChange::ItemInserted, static_cast<int>(w.items.size() - 1), text);
    return static_cast<LRESULT>(w.items.size() - 1);
  }
  if (index < 0 || index > static_cast<std::intptr_t>(w.items.size())) {
    return -1;
  }
  w.items.insert(w.items.begin() + index, text);
  if (w.selection >= index) {
    ++w.selection;
  }
  noteItems(w, UiChange::ItemInserted, static_cast<int>(index), text);
  return index;
}

// Returns the new count, or -1 for a bad index. Deleting the selected item clears the selection,
// and deleting one before it shifts the selection up: selection 3 becomes 2 after item 1 is
// deleted.
LRESULT deleteItem(Window& w, WPARAM wparam) {
  const auto index = static_cast<std::intptr_t>(wparam);
  if (index < 0 || index >= static_cast<std::intptr_t>(w.items.size())) {
    return -1;
  }
  w.items.erase(w.items.begin() + index);
  noteItems(w, UiChange::ItemDeleted, static_cast<int>(index));
  if (w.selection == index) {
    w.selection = -1;
  } else if (w.selection > index) {
    --w.selection;
  }
  return static_cast<LRESULT>(w.items.size());
}

LRESULT findItem(const Window& w, WPARAM start, const char* text, bool exact) {
  const int count = static_cast<int>(w.items.size());
  if (count == 0) {
    return -1;
  }
  int first = static_cast<int>(static_cast<std::intptr_t>(start));
  // The search starts after `start` and wraps around. With 4 items and start 2, it checks 3, 0, 1,
  // 2. A start of -1, or one out of range, begins at 0.
  first = (first < -1 || first >= count) ? 0 : first + 1;
  for (int n = 0; n < count; ++n) {
    const int i = (first + n) % count;
    const bool hit =
        exact ? compareNoCase(w.items[i], text) == 0 : startsWithNoCase(w.items[i], text);
    if (hit) {
      return i;
    }
  }
  return -1;
}

// The copy writes the text and its terminator, so the caller's buffer must hold the length query's
// result plus one. Returns the length without the terminator, or -1.
LRESULT itemText(const Window& w, WPARAM wparam, LPARAM lparam, bool length_only) {
  const auto index = static_cast<std::intptr_t>(wparam);
  if (index < 0 || index >= static_cast<std::intptr_t>(w.items.size())) {
    return -1;
  }
  const std::string& text = w.items[static_cast<std::size_t>(index)];
  if (!length_only && lparam != 0) {
    std::memcpy(reinterpret_cast<char*>(lparam), text.c_str(), text.size() + 1);
  }
  return static_cast<LRESULT>(text.size());
}

// Requires the lock. A combo box's selection and the text it shows.
LRESULT selectCombo(Window& w, std::intptr_t index) {
  // An out-of-range index, -1 included, clears both the selection and the shown text and still
  // notes both changes, then returns CB_ERR.
  if (index < 0 || index >= static_cast<std::intptr_t>(w.items.size())) {
    w.selection = -1;
    w.text.clear();
    noteLocked(UiChange::Selection, w.handle, 0, -1);
    noteLocked(UiChange::Text, w.handle, 0, -1, w.text);
    return CB_ERR;
  }
  w.selection = static_cast<int>(index);
  w.text = w.items[static_cast<std::size_t>(index)];
  // The chosen entry's text is shown fully selected, so the next typed character replaces all of
  // it.
  w.sel_start = 0;
  w.sel_end = w.text.size();
  noteLocked(UiChange::Selection, w.handle, 0, w.selection);
  noteLocked(UiChange::Text, w.handle, 0, -1, w.text);
  return index;
}

// Requires the lock. The text of a control changed by a call or a message.
void setText(Window& w, const char* text) {
  // The change is noted even when the new text equals the old one.
  w.text = text;
  noteLocked(UiChange::Text, w.handle, 0, -1, w.text);
}

void setCheck(Window& w, UINT check) {
  // Only a real change is noted, so a repeated BM_SETCHECK with the same state raises no Check
  // event.
  if (w.check != check) {
    w.check = check;
    noteLocked(UiChange::Check, w.handle, check);
  }
}

// This goes through noteItems, so a list with redraw off holds it together with its item changes.
void setSelection(Window& w, int index) {
  if (w.selection != index) {
    w.selection = index;
    noteItems(w, UiChange::Selection, index);
  }
}

// w.text is left alone here; the combo box clears its shown text separately.
void resetItems(Window& w) {
  w.items.clear();
  w.selection = -1;
  noteItems(w, UiChange::ItemsReset, -1);
}

// Requires the lock. Applies a typed character to an edit field's text;
// returns whether the text changed.
bool typeInto(Window& w, unsigned char ch) {
  // Clamps the selection to the text. An end that lies before the start collapses to the start.
  std::size_t start = std::min(w.sel_start, w.text.size());
  std::size_t end = std::min(std::max(w.sel_end, start), w.text.size());
  if (ch == '\b') {
    // With a selection, backspace deletes only that selection. For "aé" (é is two bytes) with the
    // caret at 3, it steps back past the continuation byte to 1 and erases both bytes.
    if (start == end) {
      if (start == 0) {
        return false;
      }
      // Back over one whole UTF-8 character.
      do {
        --start;
      } while (start > 0 && (static_cast<unsigned char>(w.text[start]) & 0xC0) == 0x80);
    }
    w.text.erase(start, end - start);
  } else if (ch < 0x20 || ch == 0x7F) {
    return false;  // Enter, Tab, Esc: a single-line field takes no control characters
  } else {
    // One byte replaces the selection and the caret lands after it. Callers cut wparam to its low
    // byte.
    w.text.replace(start, end - start, 1, static_cast<char>(ch));
    ++start;
  }
  w.sel_start = w.sel_end = start;
  noteLocked(UiChange::Text, w.handle, 0, -1, w.text);
  return true;
}

// Requires the lock. Applies the oldest of a person's pending edits; false
// when there was none or it left the text as it was.
bool takeEdit(Window& w) {
  // Edits are taken oldest first. One that equals the current text is still consumed, so it cannot
  // block the next. An applied edit puts the caret at the end.
  if (w.pending_edits.empty()) {
    return false;
  }
  std::string text = std::move(w.pending_edits.front());
  w.pending_edits.pop_front();
  if (text == w.text) {
    return false;
  }
  w.text = std::move(text);
  w.sel_start = w.sel_end = w.text.size();
  noteLocked(UiChange::Text, w.handle, 0, -1, w.text);
  return true;
}

// The low two style bits hold the combo type; only the drop-down list has no edit part.
bool isDropList(const Window& w) {
  return (w.style & 0x3) == CBS_DROPDOWNLIST;
}

// For a radio group, scans back from the button to the nearest sibling with WS_GROUP, or to the
// first child, and forward to just before the next WS_GROUP sibling. It then unchecks every other
// auto radio button in that range. A sibling that is gone counts as style 0. With children
// R1(WS_GROUP) R2 R3 E(WS_GROUP) and R3 clicked, the range is R1..R3.
void uncheckGroupPeers(Window& button) {
  Window* parent = findWindow(button.parent);
  if (parent == nullptr) {
    return;
  }
  auto& siblings = parent->children;
  const auto at = std::find(siblings.begin(), siblings.end(), button.handle);
  if (at == siblings.end()) {
    return;
  }
  std::size_t start = static_cast<std::size_t>(at - siblings.begin());
  auto styleAt = [&](std::size_t i) {
    Window* w = findWindow(siblings[i]);
    return w != nullptr ? w->style : 0;
  };
  while (start > 0 && (styleAt(start) & WS_GROUP) == 0) {
    --start;
  }
  std::size_t end = static_cast<std::size_t>(at - siblings.begin()) + 1;
  while (end < siblings.size() && (styleAt(end) & WS_GROUP) == 0) {
    ++end;
  }
  for (std::size_t i = start; i < end; ++i) {
    Window* peer = findWindow(siblings[i]);
    if (peer != nullptr && peer != &button && peer->kind == Kind::Button &&
        (peer->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
      setCheck(*peer, BST_UNCHECKED);
    }
  }
}

// The check changes under the lock, and BN_CLICKED is sent after the lock is let go. A missing or
// disabled button and a group box are never notified. Auto 3-state cycles through (check + 1) % 3:
// unchecked, checked, indeterminate. Other button types only notify.
LRESULT clickButton(HWND window) {
  {
    Lock lock(model().mutex);
    Window* w = findWindow(window);
    if (w == nullptr || !w->enabled) {
      return 0;
    }
    switch (w->style & BS_TYPEMASK) {
      case BS_GROUPBOX:
        return 0;
      case BS_AUTOCHECKBOX:
        setCheck(*w, w->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        break;
      case BS_AUTO3STATE:
        setCheck(*w, (w->check + 1) % 3);
        break;
      case BS_AUTORADIOBUTTON:
        setCheck(*w, BST_CHECKED);
        uncheckGroupPeers(*w);
        break;
      default:
        break;
    }
  }
  notifyParent(window, BN_CLICKED);
  return 0;
}

LRESULT commonText(Window& w, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_GETTEXTLENGTH) {
    return static_cast<LRESULT>(w.text.size());
  }
  return copyTextOut(w.text, wparam, lparam);
}

LRESULT staticProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  if (w == nullptr) {
    return 0;
  }
  switch (message) {
    case WM_SETTEXT:
      setText(*w, textArg(lparam));
      return TRUE;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return commonText(*w, message, wparam, lparam);
    // Only an SS_NOTIFY static reports a person's click, and the lock is let go before notifying,
    // as with every notification here.
    case kMsgPersonClick:
      if (w->style & SS_NOTIFY) {
        lock.unlock();
        notifyParent(window, 0);  // STN_CLICKED
      }
      return 0;
    default:
      return 0;
  }
}

LRESULT buttonProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Clicks are handled before the lock is taken, because clickButton takes the lock itself and
  // then notifies outside it.
  if (message == BM_CLICK || message == kMsgPersonClick) {
    return clickButton(window);
  }
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  if (w == nullptr) {
    return 0;
  }
  const DWORD type = w->style & BS_TYPEMASK;
  switch (message) {
    case WM_SETTEXT:
      setText(*w, textArg(lparam));
      return TRUE;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return commonText(*w, message, wparam, lparam);
    case BM_GETCHECK:
      return w->check;
    case BM_SETCHECK: {
      const bool three_state = type == BS_3STATE || type == BS_AUTO3STATE;
      UINT check = static_cast<UINT>(wparam);
      // Values above indeterminate become checked, and indeterminate becomes checked on a
      // two-state button. Push buttons and group boxes take no check at all, yet still return 0.
      if (check > BST_INDETERMINATE) {
        check = BST_CHECKED;
      }
      if (check == BST_INDETERMINATE && !three_state) {
        check = BST_CHECKED;
      }
      if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX) {
        setCheck(*w, check);
      }
      return 0;
    }
    case BM_GETSTATE:
      return w->check;
    default:
      return 0;
  }
}

LRESULT editProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  bool changed = false;
  {
    Lock lock(model().mutex);
    Window* w = findWindow(window);
    if (w == nullptr) {
      return 0;
    }
    switch (message) {
      case WM_SETTEXT:
        setText(*w, textArg(lparam));
        w->sel_start = w->sel_end = w->text.size();
        changed = true;  // notified also when the text stays the same
        break;
      case WM_GETTEXT:
      case WM_GETTEXTLENGTH:
        return commonText(*w, message, wparam, lparam);
      case EM_SETSEL: {
        const auto start = static_cast<std::intptr_t>(wparam);
        const auto end = static_cast<std::intptr_t>(lparam);
        // A negative start removes the selection and puts the caret at the end. A negative end
        // selects to the end. Bounds are clamped and reversed ones are swapped, so (5, 2) becomes
        // 2..5.
        if (start < 0) {
          w->sel_start = w->sel_end = w->text.size();
        } else {
          w->sel_start = std::min<std::size_t>(static_cast<std::size_t>(start), w->text.size());
          w->sel_end = end < 0
                           ? w->text.size()
                           : std::min<std::size_t>(static_cast<std::size_t>(end), w->text.size());
          if (w->sel_end < w->sel_start) {
            std::swap(w->sel_start, w->sel_end);
          }
        }
        return 0;
      }
      case EM_GETSEL:
        if (wparam != 0) {
          *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(w->sel_start);
        }
        if (lparam != 0) {
          *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(w->sel_end);
        }
        // Packs both positions into 16 bits each, so only the DWORD out-parameters carry offsets
        // above 65535.
        return MAKELPARAM(static_cast<WORD>(w->sel_start), static_cast<WORD>(w->sel_end));
      case EM_REPLACESEL: {
        // Replaces the clamped selection and puts the caret after the new text. "hello" with
        // selection 1..3 and lparam "EY" gives "hEYlo" with the caret at 3.
        const std::size_t start = std::min(w->sel_start, w->text.size());
        const std::size_t end = std::min(std::max(w->sel_end, start), w->text.size());
        const std::string text = textArg(lparam);
        w->text.replace(start, end - start, text);
        w->sel_start = w->sel_end = start + text.size();
        noteLocked(UiChange::Text, w->handle, 0, -1, w->text);
        changed = true;
        break;
      }
      case EM_SETREADONLY:
        // Notes the new style so the backend can show the field as read-only or writable.
        w->style = wparam ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
        noteLocked(UiChange::Style, w->handle, w->style);
        return TRUE;
      case kMsgPersonSelectAll:
        w->sel_start = 0;
        w->sel_end = w->text.size();
        return 0;
      case kMsgPersonEdit:
        if (!takeEdit(*w) || (w->style & ES_READONLY) != 0) {
          return 0;
        }
        changed = true;
        break;
      case WM_CHAR:
        if ((w->style & ES_READONLY) == 0) {
          changed = typeInto(*w, static_cast<unsigned char>(wparam));
        }
        break;
      default:
        return 0;
    }
  }
  // WM_SETTEXT always notifies, but typing notifies only when typeInto changed the text, so a
  // backspace at position 0 sends nothing.
  if (changed) {
    notifyParent(window, EN_UPDATE);
    notifyParent(window, EN_CHANGE);
  }
  return message == WM_SETTEXT ? TRUE : 0;
}

// Requires the lock. A typed character: in a drop-down list it picks the
// next entry starting with it, in the edit part it changes the text. The
// notifications it owes the parent, in order (0: none).
std::pair<WORD, WORD> comboChar(Window& w, unsigned char ch) {
  // In a drop-down list, a character searches from after the current selection, so pressing "b"
  // repeatedly cycles through the entries that start with b. With no selection, the search starts
  // at the first entry. Control characters pick nothing.
  if (isDropList(w)) {
    if (ch < 0x20) {
      return {0, 0};
    }
    const LRESULT index = findItem(w, static_cast<WPARAM>(w.selection),
                                   std::string(1, static_cast<char>(ch)).c_str(), false);
    if (index < 0) {
      return {0, 0};
    }
    selectCombo(w, index);
    return {CBN_SELCHANGE, 0};
  }
  if (typeInto(w, ch)) {
    // As on Windows, typing in the edit part drops the list selection unless
    // the text now names an entry.
    setSelection(w, static_cast<int>(findItem(w, static_cast<WPARAM>(-1), w.text.c_str(), true)));
    return {CBN_EDITUPDATE, CBN_EDITCHANGE};
  }
  return {0, 0};
}

LRESULT comboProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  WORD notify1 = 0;
  WORD notify2 = 0;
  LRESULT result = 0;
  {
    Lock lock(model().mutex);
    Window* w = findWindow(window);
    if (w == nullptr) {
      return 0;
    }
    const bool sorted = (w->style & CBS_SORT) != 0;
    switch (message) {
      case WM_SETTEXT:
        // A drop-down list shows only its own entries. Text that matches no entry, ignoring case,
        // returns CB_ERR and changes nothing. A match is selected without CBN_SELCHANGE.
        if (isDropList(*w)) {
          const LRESULT index = findItem(*w, static_cast<WPARAM>(-1), textArg(lparam), true);
          if (index < 0) {
            return CB_ERR;
          }
          selectCombo(*w, index);
        } else {
          setText(*w, textArg(lparam));
          w->sel_start = w->sel_end = w->text.size();
        }
        return TRUE;
      case WM_GETTEXT:
      case WM_GETTEXTLENGTH:
        return commonText(*w, message, wparam, lparam);
      case CB_ADDSTRING:
        return addItem(*w, textArg(lparam), sorted);
      case CB_INSERTSTRING:
        return insertItem(*w, wparam, textArg(lparam));
      case CB_DELETESTRING:
        return deleteItem(*w, wparam);
      case CB_GETCOUNT:
        return static_cast<LRESULT>(w->items.size());
      case CB_GETCURSEL:
        return w->selection;
      case CB_GETLBTEXT:
        return itemText(*w, wparam, lparam, false);
      case CB_GETLBTEXTLEN:
        return itemText(*w, wparam, lparam, true);
      case CB_RESETCONTENT:
        resetItems(*w);
        // Resetting also empties the shown text and puts the caret at 0.
        setText(*w, "");
        w->sel_start = w->sel_end = 0;
        return 0;
      case CB_SETCURSEL:
        return selectCombo(*w, static_cast<std::intptr_t>(wparam));
      case CB_FINDSTRING:
        return findItem(*w, wparam, textArg(lparam), false);
      case CB_FINDSTRINGEXACT:
        return findItem(*w, wparam, textArg(lparam), true);
      case CB_SELECTSTRING: {
        // This is a prefix search from after wparam. A miss leaves the selection as it was.
        const LRESULT index = findItem(*w, wparam, textArg(lparam), false);
        return index < 0 ? CB_ERR : selectCombo(*w, index);
      }
      // Only a person's choice sends CBN_SELCHANGE; CB_SETCURSEL and CB_SELECTSTRING change the
      // selection silently. An out-of-range choice changes nothing.
      case kMsgPersonChoose: {
        const auto index = static_cast<std::intptr_t>(wparam);
        if (index < 0 || index >= static_cast<std::intptr_t>(w->items.size())) {
          return CB_ERR;
        }
        result = selectCombo(*w, index);
        notify1 = CBN_SELCHANGE;
        break;
      }
      case kMsgPersonSelectAll:
        w->sel_start = 0;
        w->sel_end = w->text.size();
        return 0;
      case kMsgPersonEdit:
        // A drop-down list takes no typed text, so its pending edits stay queued. After an edit,
        // the list selection follows the text and is -1 when no entry matches exactly.
        if (isDropList(*w) || !takeEdit(*w)) {
          return 0;
        }
        setSelection(
            *w, static_cast<int>(findItem(*w, static_cast<WPARAM>(-1), w->text.c_str(), true)));
        notify1 = CBN_EDITUPDATE;
        notify2 = CBN_EDITCHANGE;
        break;
      case WM_CHAR:
        std::tie(notify1, notify2) = comboChar(*w, static_cast<unsigned char>(wparam));
        break;
      default:
        return 0;
    }
  }
  if (notify1 != 0) {
    notifyParent(window, notify1);
  }
  if (notify2 != 0) {
    notifyParent(window, notify2);
  }
  return result;
}

LRESULT listProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  {
    Lock lock(model().mutex);
    Window* w = findWindow(window);
    if (w == nullptr) {
      return 0;
    }
    const bool sorted = (w->style & LBS_SORT) != 0;
    switch (message) {
      case WM_SETTEXT:
        setText(*w, textArg(lparam));
        return TRUE;
      case WM_GETTEXT:
      case WM_GETTEXTLENGTH:
        return commonText(*w, message, wparam, lparam);
      case LB_ADDSTRING:
        return addItem(*w, textArg(lparam), sorted);
      case LB_INSERTSTRING:
        return insertItem(*w, wparam, textArg(lparam));
      case LB_DELETESTRING:
        return deleteItem(*w, wparam);
      case LB_RESETCONTENT:
        resetItems(*w);
        return 0;
      case WM_SETREDRAW:
        // wparam 0 holds item and selection notes; a nonzero wparam releases them as one
        // ItemsReplaced.
        setRedraw(*w, wparam != 0);
        return 0;
      case LB_SETCURSEL: {
        const auto index = static_cast<std::intptr_t>(wparam);
        // An out-of-range index, -1 included, clears the selection and returns LB_ERR.
        if (index < 0 || index >= static_cast<std::intptr_t>(w->items.size())) {
          setSelection(*w, -1);
          return LB_ERR;
        }
        setSelection(*w, static_cast<int>(index));
        return index;
      }
      case LB_GETCURSEL:
        return w->selection;
      case LB_GETTEXT:
        return itemText(*w, wparam, lparam, false);
      case LB_GETTEXTLEN:
        return itemText(*w, wparam, lparam, true);
      case LB_GETCOUNT:
        return static_cast<LRESULT>(w->items.size());
      case LB_FINDSTRINGEXACT:
        return findItem(*w, wparam, textArg(lparam), true);
      case kMsgPersonChoose: {
        const auto index = static_cast<std::intptr_t>(wparam);
        if (index < 0 || index >= static_cast<std::intptr_t>(w->items.size())) {
          return LB_ERR;
        }
        setSelection(*w, static_cast<int>(index));
        // A person's choice always moves the selection, but LBN_SELCHANGE is sent only with
        // LBS_NOTIFY, even when the selection stayed the same.
        if ((w->style & LBS_NOTIFY) == 0) {
          return index;
        }
        break;
      }
      default:
        return 0;
    }
  }
  notifyParent(window, LBN_SELCHANGE);
  // Only kMsgPersonChoose reaches this point, so wparam is the chosen index.
  return static_cast<LRESULT>(wparam);
}

}  // namespace

// Reads the parent and id under the lock, then sends WM_COMMAND without holding it, so the
// parent's procedure may change this control. The low word of wparam carries the id and the high
// word the code. A control that is gone, or has no parent, notifies nobody.
void notifyParent(HWND control, WORD code) {
  HWND parent;
  int id;
  {
    Lock lock(model().mutex);
    Window* w = findWindow(control);
    if (w == nullptr || w->parent == nullptr) {
      return;
    }
    parent = w->parent;
    id = w->id;
  }
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code),
               reinterpret_cast<LPARAM>(control));
}

// Routes a message to the procedure of the control's kind; any other kind answers 0.
LRESULT controlProc(HWND window, Kind kind, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (kind) {
    case Kind::Static:
      return staticProc(window, message, wparam, lparam);
    case Kind::Button:
      return buttonProc(window, message, wparam, lparam);
    case Kind::Edit:
      return editProc(window, message, wparam, lparam);
    case Kind::ComboBox:
      return comboProc(window, message, wparam, lparam);
    case Kind::ListBox:
      return listProc(window, message, wparam, lparam);
    default:
      return 0;
  }
}

}  // namespace velnor::ui::detail
