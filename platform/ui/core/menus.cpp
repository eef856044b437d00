// Menus (from templates, with check marks and grey state) and accelerator
// tables with their translation.
#include "platform/ui/core/ui_model.h"

namespace velnor::ui::detail {

// Needs the lock held by the caller. Popups are built depth-first before their parent item is
// stored, so every menu in the tree gets its own handle and entry in model().menus; the caller
// owns the returned root.
HMENU buildMenuLocked(const std::vector<MenuItemTemplate>& items) {
  auto menu = std::make_unique<Menu>();
  for (const MenuItemTemplate& t : items) {
    MenuItem item;
    item.id = t.command;
    item.text = t.text;
    item.state = t.state;
    item.separator = t.separator;
    if (!t.popup.empty()) {
      item.popup = buildMenuLocked(t.popup);
    }
    menu->items.push_back(std::move(item));
  }
  HMENU handle = reinterpret_cast<HMENU>(newHandle());
  model().menus[reinterpret_cast<std::uintptr_t>(handle)] = std::move(menu);
  return handle;
}

void destroyMenuLocked(HMENU menu) {
  auto it = model().menus.find(reinterpret_cast<std::uintptr_t>(menu));
  if (it == model().menus.end()) {
    return;
  }
  // Moving the menu out of the map before erasing it keeps its items alive while the recursive
  // calls below change the map. A handle that is already gone returns quietly, so a popup is
  // destroyed only once.
  std::unique_ptr<Menu> gone = std::move(it->second);
  model().menus.erase(it);
  for (const MenuItem& item : gone->items) {
    if (item.popup != nullptr) {
      destroyMenuLocked(item.popup);
    }
  }
}

// Depth-first in item order, so the first match wins. A popup item's own id is never compared:
// only its contents are searched. Separators are skipped.
MenuItem* findMenuCommand(HMENU menu, UINT command) {
  Menu* m = findMenu(menu);
  if (m == nullptr) {
    return nullptr;
  }
  for (MenuItem& item : m->items) {
    if (item.popup != nullptr) {
      if (MenuItem* found = findMenuCommand(item.popup, command)) {
        return found;
      }
    } else if (!item.separator && item.id == command) {
      return &item;
    }
  }
  return nullptr;
}

// A command is choosable only if its item and every popup title on the path down to it are not
// greyed. The path followed is the first popup that holds the command, matching the search order
// of findMenuCommand.
bool menuCommandChoosable(HMENU menu, UINT command) {
  Menu* m = findMenu(menu);
  if (m == nullptr) {
    return false;
  }
  for (const MenuItem& item : m->items) {
    if (item.popup != nullptr) {
      if (findMenuCommand(item.popup, command) != nullptr) {
        return (item.state & MFS_GRAYED) == 0 && menuCommandChoosable(item.popup, command);
      }
    } else if (!item.separator && item.id == command) {
      return (item.state & MFS_GRAYED) == 0;
    }
  }
  return false;
}

namespace {

// Requires the lock.
MenuItem* findItem(HMENU menu, UINT item, bool by_position) {
  // By command, the whole tree is searched; by position, only the top level of `menu` is.
  if (!by_position) {
    return findMenuCommand(menu, item);
  }
  Menu* m = findMenu(menu);
  // A negative position, cast to UINT, becomes huge and fails this bound.
  if (m == nullptr || item >= m->items.size()) {
    return nullptr;
  }
  return &m->items[item];
}

// Requires the lock. Finds the menu (`root` or one of its popups) that holds
// the item, and its position there.
bool locateItem(HMENU root, const MenuItem* item, HMENU* in, int* position) {
  // Matches by address, so `item` must point into this tree's item vectors as they are now.
  Menu* m = findMenu(root);
  if (m == nullptr) {
    return false;
  }
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    if (&m->items[i] == item) {
      *in = root;
      *position = static_cast<int>(i);
      return true;
    }
    if (m->items[i].popup != nullptr && locateItem(m->items[i].popup, item, in, position)) {
      return true;
    }
  }
  return false;
}

// Requires the lock. Tells the observer the item's state and text now.
void noteItemLocked(HMENU root, const MenuItem* item) {
  UiEvent event;
  event.change = UiChange::MenuItem;
  // An item not found under `root` sends no event.
  if (!locateItem(root, item, &event.menu, &event.index)) {
    return;
  }
  event.command = item->id;
  event.value = item->state;
  event.text = item->text;
  noteLocked(std::move(event));
}

std::shared_ptr<std::vector<ACCEL>> acceleratorsOf(HACCEL table) {
  Lock lock(model().mutex);
  auto it = model().accelerators.find(reinterpret_cast<std::uintptr_t>(table));
  if (it == model().accelerators.end()) {
    return nullptr;
  }
  // The table is copied under the lock, so translation can read it after unlocking, even if the
  // table is destroyed meanwhile.
  return std::make_shared<std::vector<ACCEL>>(it->second);
}

}  // namespace
}  // namespace velnor::ui::detail

using namespace velnor::ui;
using namespace velnor::ui::detail;

HMENU GetMenu(HWND window) {
  Lock lock(model().mutex);
  Window* w = findWindow(window);
  return w != nullptr ? w->menu : nullptr;
}

// The instance is ignored: the template is looked up by name alone, and the lock is taken only to
// build.
HMENU LoadMenuA(HINSTANCE, LPCSTR name) {
  std::optional<MenuTemplate> menu = findMenuTemplate(name);
  if (!menu) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  Lock lock(model().mutex);
  return buildMenuLocked(menu->items);
}

BOOL DestroyMenu(HMENU menu) {
  Lock lock(model().mutex);
  // An unknown handle fails with ERROR_INVALID_MENU_HANDLE; a known one is destroyed with all its
  // popups.
  if (findMenu(menu) == nullptr) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  destroyMenuLocked(menu);
  return TRUE;
}

HMENU GetSubMenu(HMENU menu, int position) {
  Lock lock(model().mutex);
  // Looks at the top level only; a plain item or a bad position gives null.
  MenuItem* item = findItem(menu, static_cast<UINT>(position), true);
  return item != nullptr ? item->popup : nullptr;
}

int GetMenuItemCount(HMENU menu) {
  Lock lock(model().mutex);
  Menu* m = findMenu(menu);
  // An unknown menu gives -1, which sets it apart from an empty menu's 0.
  return m != nullptr ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  Lock lock(model().mutex);
  MenuItem* item = findItem(menu, static_cast<UINT>(position), true);
  // Popup items and bad positions both give -1 cast to UINT.
  return item != nullptr && item->popup == nullptr ? item->id : static_cast<UINT>(-1);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  Lock lock(model().mutex);
  MenuItem* found = findItem(menu, item, (flags & MF_BYPOSITION) != 0);
  if (found == nullptr) {
    return static_cast<DWORD>(-1);
  }
  // Only the MF_CHECKED bit of flags is applied, and other state bits stay. The previous check bit
  // is returned, or -1 if the item is not found; waiters on model().changed are woken before the
  // observer hears of the item.
  const DWORD previous = found->state & MF_CHECKED;
  found->state = (found->state & ~MF_CHECKED) | (flags & MF_CHECKED);
  model().changed.notify_all();
  noteItemLocked(menu, found);
  return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  Lock lock(model().mutex);
  MenuItem* found = findItem(menu, item, (flags & MF_BYPOSITION) != 0);
  if (found == nullptr) {
    return -1;
  }
  // Both the grey and disabled bits are replaced together from flags; the old pair is returned, or
  // -1 for a missing item.
  const BOOL previous = static_cast<BOOL>(found->state & (MF_GRAYED | MF_DISABLED));
  found->state = (found->state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  model().changed.notify_all();
  noteItemLocked(menu, found);
  return previous;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  Lock lock(model().mutex);
  MenuItem* found = findItem(menu, item, (flags & MF_BYPOSITION) != 0);
  if (found == nullptr) {
    return static_cast<UINT>(-1);
  }
  // The separator and popup facts, kept in their own fields, are folded in as MF_SEPARATOR and
  // MF_POPUP.
  return found->state | (found->separator ? MF_SEPARATOR : 0) | (found->popup ? MF_POPUP : 0);
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOA info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lock(model().mutex);
  MenuItem* found = findItem(menu, item, by_position != FALSE);
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // MIIM_STATE sets the whole state: check mark and grey state together.
  if (info->fMask & MIIM_STATE) {
    // Any other bits in fState are dropped, so setting only a check mark also clears grey.
    found->state = info->fState & (MFS_CHECKED | MFS_GRAYED);
  }
  // Text changes only when a string pointer is given; the other fields follow their own mask bits.
  if ((info->fMask & (MIIM_STRING | MIIM_TYPE)) && info->dwTypeData != nullptr) {
    found->text = info->dwTypeData;
  }
  if (info->fMask & MIIM_ID) {
    found->id = info->wID;
  }
  model().changed.notify_all();
  noteItemLocked(menu, found);
  return TRUE;
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPMENUITEMINFOA info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lock(model().mutex);
  MenuItem* found = findItem(menu, item, by_position != FALSE);
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->fMask & MIIM_STATE) {
    info->fState = found->state;
  }
  if (info->fMask & MIIM_ID) {
    info->wID = found->id;
  }
  if (info->fMask & MIIM_SUBMENU) {
    info->hSubMenu = found->popup;
  }
  if (info->fMask & MIIM_FTYPE) {
    info->fType = found->separator ? MFT_SEPARATOR : MFT_STRING;
  }
  if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
    if (info->dwTypeData != nullptr && info->cch > 0) {
      copyTextOut(found->text, info->cch, reinterpret_cast<LPARAM>(info->dwTypeData));
    }
    // cch always returns the full text length whatever the buffer size, so a call with cch 0 can
    // size the buffer first.
    info->cch = static_cast<UINT>(found->text.size());
  }
  return TRUE;
}

HACCEL CreateAcceleratorTableA(LPACCEL entries, int count) {
  if (count <= 0 || entries == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Lock lock(model().mutex);
  HACCEL handle = reinterpret_cast<HACCEL>(newHandle());
  // The entries are copied, so the caller's array may be freed after the call.
  model().accelerators[reinterpret_cast<std::uintptr_t>(handle)] =
      std::vector<ACCEL>(entries, entries + count);
  return handle;
}

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
  std::optional<AcceleratorTemplate> table = findAcceleratorTemplate(name);
  // A table with no entries is reported as not found, like a missing name.
  if (!table || table->entries.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return CreateAcceleratorTableA(table->entries.data(), static_cast<int>(table->entries.size()));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  Lock lock(model().mutex);
  // TRUE only when the handle was registered.
  return model().accelerators.erase(reinterpret_cast<std::uintptr_t>(table)) != 0 ? TRUE : FALSE;
}

// Handles only key-down messages. Shift, Ctrl and Alt are read with GetKeyState, where a negative
// value means the key is down. Modifiers must match exactly, so a Ctrl+S entry does not fire on
// Ctrl+Shift+S. Entries without FVIRTKEY are never matched, and the first matching entry wins.
int TranslateAcceleratorA(HWND window, HACCEL table, LPMSG message) {
  if (message == nullptr || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) {
    return 0;
  }
  std::shared_ptr<std::vector<ACCEL>> entries = acceleratorsOf(table);
  if (!entries) {
    SetLastError(ERROR_INVALID_ACCEL_HANDLE);
    return 0;
  }
  BYTE mods = 0;
  if (GetKeyState(VK_SHIFT) < 0) {
    mods |= FSHIFT;
  }
  if (GetKeyState(VK_CONTROL) < 0) {
    mods |= FCONTROL;
  }
  if (GetKeyState(VK_MENU) < 0) {
    mods |= FALT;
  }
  for (const ACCEL& entry : *entries) {
    if ((entry.fVirt & FVIRTKEY) == 0 || entry.key != message->wParam ||
        (entry.fVirt & (FSHIFT | FCONTROL | FALT)) != mods) {
      continue;
    }
    {
      // The lock is held only for the menu check and is released before SendMessageA, so the
      // command handler can call back into the model.
      Lock lock(model().mutex);
      Window* w = findWindow(window);
      if (w == nullptr) {
        return 0;
      }
      // A command whose menu item is greyed is swallowed, not sent.
      if (w->menu != nullptr) {
        MenuItem* item = findMenuCommand(w->menu, entry.cmd);
        if (item != nullptr && (item->state & MFS_GRAYED) != 0) {
          // Returning 1 marks the key as handled, so it is neither sent as a command nor passed
          // on.
          return 1;
        }
      }
    }
    // A high word of 1 marks the WM_COMMAND as coming from an accelerator.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
    return 1;
  }
  return 0;
}
