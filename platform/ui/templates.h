// Dialog, menu and accelerator templates as data. A program registers its
// templates once at start (the GUI tool keeps its own in gui_tool/resources);
// CreateDialogParamA, LoadMenuA and LoadAcceleratorsA then find them by
// number (MAKEINTRESOURCEA) or by name. Positions and sizes are in dialog
// units; nothing here draws them, a drawing backend lays them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/winuser.h"

namespace velnor::ui {

enum class ControlClass { Static, Edit, Button, ComboBox, ListBox };

// One control. `style` holds the Win32 style bits: WS_VISIBLE, WS_DISABLED,
// WS_GROUP, WS_TABSTOP, WS_VSCROLL/WS_HSCROLL, and the class styles (SS_SUNKEN,
// SS_ICON, ES_PASSWORD, BS_DEFPUSHBUTTON, BS_AUTOCHECKBOX, BS_AUTO3STATE,
// BS_AUTORADIOBUTTON, BS_GROUPBOX, CBS_DROPDOWN, CBS_DROPDOWNLIST, CBS_SORT,
// LBS_SORT, ...). For an icon static, `text` names the icon resource.
struct ControlTemplate {
  ControlClass control_class = ControlClass::Static;
  int id = -1;  // -1: no id (labels)
  std::string text;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD ex_style = 0;
};

// A dialog's font (DS_SETFONT): dialog units become pixels through its base
// units, as MapDialogRect does. A face that is not installed falls back to
// the desktop's sans-serif face.
struct DialogTemplate {
  std::string caption;
  std::string font_face = "MS Shell Dlg";
  int font_points = 8;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;  // WS_VISIBLE: shown at creation
  int menu_id = 0;                                   // 0: no menu
  std::vector<ControlTemplate> controls;
};

// A menu item: a command, a separator or a popup with items of its own.
// `state` takes MFS_CHECKED and MFS_GRAYED.
struct MenuItemTemplate {
  std::string text;
  UINT command = 0;
  UINT state = 0;
  bool separator = false;
  std::vector<MenuItemTemplate> popup;  // non-empty: a popup
};

struct MenuTemplate {
  std::vector<MenuItemTemplate> items;
};

// Entries match only with exactly their modifiers (FSHIFT, FCONTROL, FALT).
struct AcceleratorTemplate {
  std::vector<ACCEL> entries;
};

// Helpers that read like a resource script: controls visible and child.
ControlTemplate makeControl(ControlClass control_class, int id, std::string text, short x, short y,
                            short cx, short cy, DWORD style = 0, DWORD ex_style = 0);
MenuItemTemplate menuCommand(std::string text, UINT command, UINT state = 0);
MenuItemTemplate menuSeparator();
MenuItemTemplate menuPopup(std::string text, std::vector<MenuItemTemplate> items);

// An icon resource: one image of an icon group, 32-bit ARGB pixels (alpha
// in the top byte), row by row. The lowest-numbered icon is the program's
// own and the windows' icon under a drawing backend.
struct IconResource {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

// Registration replaces a template of the same id. Any thread.
void registerDialogTemplate(int id, DialogTemplate dialog);
void registerDialogTemplate(const std::string& name, DialogTemplate dialog);
void registerMenuTemplate(int id, MenuTemplate menu);
void registerAcceleratorTemplate(int id, AcceleratorTemplate table);
void registerIconResource(int id, IconResource icon);

// Lookups by a resource name as the Win32 calls take it (MAKEINTRESOURCEA or text).
std::optional<DialogTemplate> findDialogTemplate(LPCSTR name);
std::optional<MenuTemplate> findMenuTemplate(LPCSTR name);
std::optional<AcceleratorTemplate> findAcceleratorTemplate(LPCSTR name);
// By id, or by its number written as text ("103", as an icon static names it).
std::optional<IconResource> findIconResource(const std::string& name);
// The program's icon: the one with the lowest id; nullopt when none is registered.
std::optional<IconResource> programIcon();

}  // namespace velnor::ui
