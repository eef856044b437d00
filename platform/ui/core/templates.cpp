/*
 * Keeps one process-wide registry of dialog, menu and accelerator templates and icon resources:
 * the register functions fill it and the find functions read it. Names become string keys, where
 * an integer id, passed either as an int or as an integer resource pointer, becomes '#' followed
 * by its decimal digits, so id 101 and the name "#101" reach the same entry. One mutex guards
 * every table, and lookups return copies, so callers never hold a reference into the maps. The
 * control and menu item builders only make values and touch no shared state.
 */
#include "platform/ui/templates.h"

#include <map>
#include <mutex>

namespace velnor::ui {
namespace {

// Null gives the empty key.
std::string keyOf(LPCSTR name) {
  if (name == nullptr) {
    return {};
  }
  // An integer resource id gets the same "#digits" key as keyOf(int).
  if (IS_INTRESOURCE(name)) {
    return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
  }
  return name;
}

std::string keyOf(int id) {
  return "#" + std::to_string(id);
}

struct Store {
  std::mutex mutex;
  std::map<std::string, DialogTemplate> dialogs;            // guarded by mutex
  std::map<std::string, MenuTemplate> menus;                // guarded by mutex
  std::map<std::string, AcceleratorTemplate> accelerators;  // guarded by mutex
  std::map<int, IconResource> icons;                        // guarded by mutex
};

Store& store() {
  // A function-local static, created on first use and shared by all threads.
  static Store instance;
  return instance;
}

template <typename T>
std::optional<T> find(std::map<std::string, T>& table, LPCSTR name) {
  std::lock_guard lock(store().mutex);
  auto it = table.find(keyOf(name));
  if (it == table.end()) {
    return std::nullopt;
  }
  return it->second;
}

}  // namespace

ControlTemplate makeControl(ControlClass control_class, int id, std::string text, short x, short y,
                            short cx, short cy, DWORD style, DWORD ex_style) {
  ControlTemplate control;
  control.control_class = control_class;
  control.id = id;
  control.text = std::move(text);
  control.x = x;
  control.y = y;
  control.cx = cx;
  control.cy = cy;
  // WS_CHILD and WS_VISIBLE are always added to the given style.
  control.style = WS_CHILD | WS_VISIBLE | style;
  control.ex_style = ex_style;
  return control;
}

MenuItemTemplate menuCommand(std::string text, UINT command, UINT state) {
  MenuItemTemplate item;
  item.text = std::move(text);
  item.command = command;
  item.state = state;
  return item;
}

MenuItemTemplate menuSeparator() {
  MenuItemTemplate item;
  item.separator = true;
  return item;
}

MenuItemTemplate menuPopup(std::string text, std::vector<MenuItemTemplate> items) {
  MenuItemTemplate item;
  item.text = std::move(text);
  item.popup = std::move(items);
  return item;
}

void registerDialogTemplate(int id, DialogTemplate dialog) {
  std::lock_guard lock(store().mutex);
  store().dialogs[keyOf(id)] = std::move(dialog);
}

void registerDialogTemplate(const std::string& name, DialogTemplate dialog) {
  std::lock_guard lock(store().mutex);
  // The name is used as is, so "#7" meets the entry registered under id 7.
  store().dialogs[name] = std::move(dialog);
}

void registerMenuTemplate(int id, MenuTemplate menu) {
  std::lock_guard lock(store().mutex);
  store().menus[keyOf(id)] = std::move(menu);
}

void registerAcceleratorTemplate(int id, AcceleratorTemplate table) {
  std::lock_guard lock(store().mutex);
  store().accelerators[keyOf(id)] = std::move(table);
}

void registerIconResource(int id, IconResource icon) {
  std::lock_guard lock(store().mutex);
  store().icons[id] = std::move(icon);
}

// Accepts "7" or "#7"; an empty name, non-digits or more than 9 digits give nullopt, and the
// 9-digit limit keeps stoi within an int.
std::optional<IconResource> findIconResource(const std::string& name) {
  const std::string digits = !name.empty() && name[0] == '#' ? name.substr(1) : name;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
      digits.size() > 9) {
    return std::nullopt;
  }
  std::lock_guard lock(store().mutex);
  auto it = store().icons.find(std::stoi(digits));
  if (it == store().icons.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::optional<IconResource> programIcon() {
  std::lock_guard lock(store().mutex);
  if (store().icons.empty()) {
    return std::nullopt;
  }
  // The map is ordered, so this is the icon with the lowest id.
  return store().icons.begin()->second;
}

std::optional<DialogTemplate> findDialogTemplate(LPCSTR name) {
  return find(store().dialogs, name);
}

std::optional<MenuTemplate> findMenuTemplate(LPCSTR name) {
  return find(store().menus, name);
}

std::optional<AcceleratorTemplate> findAcceleratorTemplate(LPCSTR name) {
  return find(store().accelerators, name);
}

}  // namespace velnor::ui
