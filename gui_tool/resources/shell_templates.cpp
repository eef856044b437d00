// Templates of the interface-selection window (101) and the port window
// (105) with its menu (106), and the accelerator table (104).
#include "gui_tool/resources/resource_ids.h"
#include "gui_tool/resources/resources.h"
#include "platform/ui/templates.h"

namespace trellan {
namespace {

using velnor::ui::ControlClass;
using velnor::ui::makeControl;
using velnor::ui::menuCommand;
using velnor::ui::menuPopup;
using velnor::ui::menuSeparator;

// Window for choosing a CAN card and port; in the template only the card list and Close are
// enabled, while the port label, port list and Open Port carry WS_DISABLED.
velnor::ui::DialogTemplate interfaceSelectTemplate() {
  velnor::ui::DialogTemplate d;
  d.caption = "Interface selection";
  // Near the screen's top left, where the port windows (centred) leave it
  // in view; it may be minimised apart from them.
  d.style |= WS_MINIMIZEBOX;
  d.x = 8;
  d.y = 8;
  d.cx = 190;
  d.cy = 70;
  // Each makeControl takes class, id, text, x, y, width, height and an optional style; id -1 marks
  // a label that is never addressed. The card list has no CBS_SORT, so cards keep the order they
  // are added, while the port list sorts its entries.
  d.controls = {
      makeControl(ControlClass::Static, -1, "CAN Card:", 7, 10, 40, 8),
      makeControl(ControlClass::ComboBox, IDC_CARD_LIST, "", 50, 7, 133, 14,
                  CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP),
      makeControl(ControlClass::Static, IDC_PORT_LABEL, "Port:", 7, 29, 40, 8, WS_DISABLED),
      makeControl(
          ControlClass::ComboBox, IDC_PORT_LIST, "", 50, 26, 133, 14,
          CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP | WS_DISABLED),
      makeControl(ControlClass::Button, IDC_OPEN_PORT, "Open Port...", 79, 49, 50, 14,
                  BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED),
      makeControl(ControlClass::Button, IDC_CLOSE, "Close", 133, 49, 50, 14,
                  BS_PUSHBUTTON | WS_TABSTOP),
  };
  return d;
}

// Main window of one open port; it sets no x or y, and DS_CENTER places it in the middle of the
// screen instead.
velnor::ui::DialogTemplate portTemplate() {
  velnor::ui::DialogTemplate d;
  d.caption = "CAN Port Interface";
  d.style |= WS_MINIMIZEBOX | DS_CENTER;
  d.cx = 340;
  d.cy = 230;
  // Names menu 106 by constant; registerShellTemplates registers the menu under the same constant,
  // so both places must use IDR_PORT_MENU.
  d.menu_id = IDR_PORT_MENU;
  // The message list spans 7 to 333, and Close ends at 283 + 50 = 333, leaving a 7-unit margin on
  // each side of the 340 width. CBS_SORT on the node list compares entries as text, so decimal ids
  // added as strings would list "10" before "9".
  d.controls = {
      makeControl(ControlClass::Static, -1, "Display format:", 7, 10, 56, 8),
      makeControl(ControlClass::ComboBox, IDC_DISPLAY_FORMAT, "", 66, 7, 80, 14,
                  CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP),
      makeControl(ControlClass::Static, -1, "Node IDs:", 160, 10, 36, 8),
      makeControl(ControlClass::ComboBox, IDC_NODE_LIST, "", 199, 7, 60, 14,
                  CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP),
      makeControl(ControlClass::ListBox, IDC_MESSAGE_LIST, "", 7, 28, 326, 170,
                  WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP),
      makeControl(ControlClass::Static, -1, "Count of nodes on bus:", 7, 211, 80, 8),
      makeControl(ControlClass::Static, IDC_NODE_COUNT, "0", 90, 211, 30, 8),
      makeControl(ControlClass::Button, IDC_CLOSE, "Close", 283, 208, 50, 14,
                  BS_PUSHBUTTON | WS_TABSTOP),
  };
  return d;
}

// Menu bar of the port window as nested popups; each command carries its resource_ids constant as
// the command id it reports when chosen.
velnor::ui::MenuTemplate portMenu() {
  velnor::ui::MenuTemplate m;
  // Start states come from the flags: both Show ... messages items start checked, and Timed SYNC
  // Active and Calibration Constants start grayed, so they cannot be chosen until their state is
  // changed at run time.
  m.items = {
      menuPopup("Interface",
                {menuCommand("Initialise", ID_INITIALISE),
                 menuPopup("Set Bitrate", {menuCommand("50 kbit/s", ID_BITRATE_50K),
                                           menuCommand("125 kbit/s", ID_BITRATE_125K),
                                           menuCommand("250 kbit/s", ID_BITRATE_250K),
                                           menuCommand("500 kbit/s", ID_BITRATE_500K)}),
                 menuSeparator(), menuCommand("Close...", ID_CLOSE_PORT)}),
      menuPopup("Data", {menuCommand("Show incoming messages", ID_SHOW_INCOMING, MFS_CHECKED),
                         menuCommand("Show outgoing messages", ID_SHOW_OUTGOING, MFS_CHECKED),
                         menuCommand("Show date", ID_SHOW_DATE),
                         menuCommand("Save to file...", ID_SAVE_TO_FILE), menuSeparator(),
                         menuCommand("Clear messages", ID_CLEAR_MESSAGES)}),
      menuPopup("Bus", {menuCommand("Scan", ID_SCAN), menuCommand("Send SYNC", ID_SEND_SYNC),
                        menuPopup("Timed SYNC",
                                  {menuCommand("Active", ID_TIMED_SYNC_ACTIVE, MFS_GRAYED),
                                   menuCommand("Set Time Interval...", ID_SET_SYNC_INTERVAL)}),
                        menuPopup("Manage", {menuCommand("Start", ID_BUS_START),
                                             menuCommand("Stop", ID_BUS_STOP),
                                             menuCommand("Reset", ID_BUS_RESET)})}),
      menuPopup(
          "Node",
          {menuPopup("Manage",
                     {menuCommand("Start", ID_NODE_START), menuCommand("Stop", ID_NODE_STOP),
                      menuCommand("Reset", ID_NODE_RESET),
                      menuCommand("Set Pre-Operational", ID_NODE_PRE_OPERATIONAL),
                      menuCommand("Reset Communication", ID_NODE_RESET_COMMUNICATION)}),
           menuCommand("Send Nodeguard Message", ID_NODEGUARD),
           menuCommand("SDO Client...", ID_SDO_CLIENT), menuCommand("Write PDO...", ID_WRITE_PDO),
           menuPopup("Send RTR",
                     {menuCommand("PDO-2", ID_RTR_PDO2), menuCommand("PDO-3", ID_RTR_PDO3)})}),
      menuPopup("DAXO", {menuCommand("Configure...", ID_CONFIGURE),
                         menuCommand("Delta Values...", ID_DELTA_VALUES),
                         menuCommand("Window values...", ID_WINDOW_VALUES),
                         menuCommand("Values in EEPROM...", ID_EEPROM_VALUES),
                         menuCommand("Calibration Constants...", ID_CALIBRATION, MFS_GRAYED)}),
      menuPopup("Help", {menuCommand("About...", ID_ABOUT)}),
  };
  return m;
}

// Every entry matches only with exactly the modifiers it names, so plain
// Enter and plain Tab are consumed and never reach a control.
velnor::ui::AcceleratorTemplate accelerators() {
  // With FVIRTKEY, 'P' is the virtual-key code of the P key, so the expert hotkey needs Ctrl, Alt,
  // Shift and P pressed together.
  return {{
      ACCEL{FVIRTKEY | FCONTROL | FALT | FSHIFT, 'P', ID_EXPERT_HOTKEY},
      ACCEL{FVIRTKEY, VK_RETURN, ID_ENTER_KEY},
      ACCEL{FVIRTKEY, VK_TAB, ID_TAB_KEY},
  }};
}

}  // namespace

// Registers each template under its resource number; the dialogs and the menu are built fresh on
// every call.
void registerShellTemplates() {
  velnor::ui::registerDialogTemplate(IDD_INTERFACE_SELECT, interfaceSelectTemplate());
  velnor::ui::registerDialogTemplate(IDD_PORT, portTemplate());
  velnor::ui::registerMenuTemplate(IDR_PORT_MENU, portMenu());
  velnor::ui::registerAcceleratorTemplate(IDR_ACCELERATORS, accelerators());
}

}  // namespace trellan
