// Templates of the port window's small dialogs: SDO Client (108), Save data
// to file setup (109), Set Time Interval for SYNC (110), Enter password
// (114), About (116) and Write PDO (117). Laid out in dialog units: labels
// left of their fields, buttons 50 x 14 in a row at the bottom right. Each
// opens at its own place over the port window's client area, so that two
// open at once never hide each other.
#include "gui_tool/resources/resource_ids.h"
#include "gui_tool/resources/resources.h"
#include "platform/ui/templates.h"

namespace trellan {
namespace {

using velnor::ui::ControlClass;
using velnor::ui::ControlTemplate;
using velnor::ui::makeControl;

// Edit fields scroll sideways for text longer than the box, and have a border and a tab stop.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
// Auto radio buttons check themselves when clicked and clear the others in their group; a group
// runs from a control with WS_GROUP up to the next control with WS_GROUP.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;

// Static label 8 units high with id -1, so it is never addressed; the style defaults to none.
ControlTemplate label(const char* text, short x, short y, short cx, DWORD style = 0) {
  return makeControl(ControlClass::Static, -1, text, x, y, cx, 8, style);
}

// Positions used here: SDO Client (16, 16), Write PDO (32, 32), Save to file (24, 48), SYNC
// interval (60, 60) and password (80, 80); About has no offset and is centred.
velnor::ui::DialogTemplate sdoClientTemplate() {
  velnor::ui::DialogTemplate d;
  d.caption = "SDO Client";
  d.x = 16;
  d.y = 16;
  d.cx = 290;
  d.cy = 110;
  // WS_GROUP on the Data Type box ends the size radios' group, and on the Data (hex.) label it
  // ends the type radios' group, so the 8/16/32-bit and signed/unsigned choices are independent.
  // The four data fields step 26 (82, 108, 134, 160) with width 22, and the buttons step 54, so
  // Close ends at 283, 7 units inside the 290 width.
  d.controls = {
      label("Node ID (dec.):", 7, 10, 72),
      makeControl(ControlClass::Edit, IDC_NODE_ID, "", 82, 8, 40, 12, kEdit),
      label("OD Index (hex.):", 7, 27, 72),
      makeControl(ControlClass::Edit, IDC_OD_INDEX, "", 82, 25, 40, 12, kEdit),
      label("OD Sub-index (hex.):", 7, 44, 72),
      makeControl(ControlClass::Edit, IDC_OD_SUBINDEX, "", 82, 42, 40, 12, kEdit),
      makeControl(ControlClass::Button, -1, "Data Size", 134, 4, 70, 54, BS_GROUPBOX | WS_GROUP),
      makeControl(ControlClass::Button, IDC_SIZE_8, "8-bit", 141, 16, 56, 10, kRadio | WS_GROUP),
      makeControl(ControlClass::Button, IDC_SIZE_16, "16-bit", 141, 29, 56, 10, kRadio),
      makeControl(ControlClass::Button, IDC_SIZE_32, "32-bit", 141, 42, 56, 10, kRadio),
      makeControl(ControlClass::Button, -1, "Data Type", 211, 4, 72, 54, BS_GROUPBOX | WS_GROUP),
      makeControl(ControlClass::Button, IDC_SIGNED, "Signed", 218, 16, 58, 10, kRadio | WS_GROUP),
      makeControl(ControlClass::Button, IDC_UNSIGNED, "Unsigned", 218, 29, 58, 10, kRadio),
      makeControl(ControlClass::Static, -1, "Data (hex.):", 7, 68, 72, 8, WS_GROUP),
      makeControl(ControlClass::Edit, IDC_DATA0, "", 82, 66, 22, 12, kEdit),
      makeControl(ControlClass::Edit, IDC_DATA1, "", 108, 66, 22, 12, kEdit),
      makeControl(ControlClass::Edit, IDC_DATA2, "", 134, 66, 22, 12, kEdit),
      makeControl(ControlClass::Edit, IDC_DATA3, "", 160, 66, 22, 12, kEdit),
      makeControl(ControlClass::Button, IDC_READ, "Read", 125, 89, 50, 14, kButton),
      makeControl(ControlClass::Button, IDC_WRITE, "Write", 179, 89, 50, 14, kButton),
      makeControl(ControlClass::Button, IDC_CLOSE, "Close", 233, 89, 50, 14, kButton),
  };
  return d;
}

// The file name is a sunken static rather than an edit, so the user cannot type into it. OK and
// Cancel use the standard IDOK and IDCANCEL ids, and OK is the default push button; Browse and
// Cancel both end at 253, 7 units inside the 260 width.
velnor::ui::DialogTemplate saveToFileTemplate() {
  velnor::ui::DialogTemplate d;
  d.caption = "Save data to file setup";
  d.x = 24;
  d.y = 48;
  d.cx = 260;
  d.cy = 78;
  d.controls = {
      label("Filename:", 7, 10, 36),
      makeControl(ControlClass::Static, IDC_LOG_FILE_NAME, "", 46, 8, 153, 12, SS_SUNKEN),
      makeControl(ControlClass::Button, IDC_BROWSE, "Browse...", 203, 7, 50, 14, kButton),
      makeControl(ControlClass::Button, IDC_SAVE_TO_FILE, "Save data to file", 7, 32, 100, 10,
                  BS_AUTOCHECKBOX | WS_TABSTOP),
      makeControl(ControlClass::Button, IDOK, "OK", 95, 57, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP),
      makeControl(ControlClass::Button, IDC_APPLY, "Apply", 149, 57, 50, 14, kButton),
      makeControl(ControlClass::Button, IDCANCEL, "Cancel", 203, 57, 50, 14, kButton),
  };
  return d;
}

// Buttons start at 13 and step 54 (50 wide plus a 4-unit gap), so Cancel ends at 171, 7 units
// inside the 178 width.
velnor::ui::DialogTemplate syncIntervalTemplate() {
  velnor::ui::DialogTemplate d;
  d.caption = "Set Time Interval for SYNC";
  d.x = 60;
  d.y = 60;
  d.cx = 178;
  d.cy = 54;
  d.controls = {
      label("Time interval (seconds):", 7, 10, 90),
      makeControl(ControlClass::Edit, IDC_SYNC_SECONDS, "", 100, 8, 71, 12, kEdit),
      makeControl(ControlClass::Button, IDOK, "OK", 13, 33, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP),
      makeControl(ControlClass::Button, IDC_APPLY, "Apply", 67, 33, 50, 14, kButton),
      makeControl(ControlClass::Button, IDCANCEL, "Cancel", 121, 33, 50, 14, kButton),
  };
  return d;
}

// ES_PASSWORD shows a mask character for each typed one. The size matches the interval dialog (178
// x 54), and OK and Cancel take that dialog's last two button places at 67 and 121.
velnor::ui::DialogTemplate passwordTemplate() {
  velnor::ui::DialogTemplate d;
  d.caption = "Enter password...";
  d.x = 80;
  d.y = 80;
  d.cx = 178;
  d.cy = 54;
  d.controls = {
      label("Password:", 7, 10, 40),
      makeControl(ControlClass::Edit, IDC_PASSWORD, "", 50, 8, 121, 12, kEdit | ES_PASSWORD),
      makeControl(ControlClass::Button, IDOK, "OK", 67, 33, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP),
      makeControl(ControlClass::Button, IDCANCEL, "Cancel", 121, 33, 50, 14, kButton),
  };
  return d;
}

// Centred with DS_CENTER rather than placed by x and y. The "#103" text with SS_ICON names icon
// group 103 by number, the IDI_TRELLAN icon that registerProgramIcon registers. The version and
// build fields are empty in the template.
velnor::ui::DialogTemplate aboutTemplate() {
  velnor::ui::DialogTemplate d;
  d.caption = "About Trellan+";
  d.style |= DS_CENTER;
  d.cx = 220;
  d.cy = 96;
  d.controls = {
      makeControl(ControlClass::Static, -1, "#103", 7, 7, 21, 20, SS_ICON),
      label("Version:", 40, 9, 50),
      makeControl(ControlClass::Static, IDC_VERSION, "", 94, 9, 60, 8),
      label("Build number:", 40, 21, 50),
      makeControl(ControlClass::Static, IDC_BUILD, "", 94, 21, 60, 8),
      makeControl(ControlClass::Static, -1,
                  "Trellan+ is a diagnostic tool for the CAN bus. It also offers some specific "
                  "functionality for the DAXO board.",
                  40, 37, 173, 30),
      makeControl(ControlClass::Button, IDOK, "OK", 163, 75, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP),
  };
  return d;
}

// Ids repeat between dialogs (IDC_PDO_DATA7 and IDC_SIGNED are both 1036, and IDC_DATA0 to
// IDC_DATA3 match the SDO Client's data fields), so a control is identified by its dialog and its
// id together.
velnor::ui::DialogTemplate writePdoTemplate() {
  velnor::ui::DialogTemplate d;
  d.caption = "Write PDO";
  d.x = 32;
  d.y = 32;
  d.cx = 301;
  d.cy = 150;
  // All six COB-ID radios form one group, started by PDO1-Tx and ended by the WS_GROUP on the
  // COB-ID label; that label and its edit start disabled.
  d.controls = {
      label("Node ID (dec.):", 7, 10, 70),
      makeControl(ControlClass::Edit, IDC_NODE_ID, "", 80, 8, 40, 12, kEdit),
      label("Data Bytes (DLC):", 7, 27, 70),
      makeControl(ControlClass::Edit, IDC_DLC, "", 80, 25, 40, 12, kEdit),
      makeControl(ControlClass::Button, -1, "COB-ID", 134, 4, 160, 82, BS_GROUPBOX | WS_GROUP),
      makeControl(ControlClass::Button, IDC_PDO1_TX, "PDO1-Tx (0x180)", 141, 15, 72, 10,
                  kRadio | WS_GROUP),
      makeControl(ControlClass::Button, IDC_PDO2_TX, "PDO2-Tx (0x280)", 141, 27, 72, 10, kRadio),
      makeControl(ControlClass::Button, IDC_PDO3_TX, "PDO3-Tx (0x380)", 141, 39, 72, 10, kRadio),
      makeControl(ControlClass::Button, IDC_PDO1_RX, "PDO1-Rx (0x200)", 217, 15, 72, 10, kRadio),
      makeControl(ControlClass::Button, IDC_PDO2_RX, "PDO2-Rx (0x300)", 217, 27, 72, 10, kRadio),
      makeControl(ControlClass::Button, IDC_USER_DEFINED, "User Defined", 217, 39, 72, 10, kRadio),
      makeControl(ControlClass::Static, IDC_COB_ID_LABEL, "COB-ID (if hex, prefix with '0x'):", 141,
                  56, 114, 8, WS_DISABLED | WS_GROUP),
      makeControl(ControlClass::Edit, IDC_COB_ID, "", 141, 67, 60, 12, kEdit | WS_DISABLED),
      label("Byte:", 7, 94, 40),
      label("Data (hex.):", 7, 108, 40),
  };
  // Fields for bytes 0 to 7: the first four reuse the SDO Client ids and the last four belong to
  // Write PDO only.
  static constexpr int kDataIds[8] = {IDC_DATA0,     IDC_DATA1,     IDC_DATA2,     IDC_DATA3,
                                      IDC_PDO_DATA4, IDC_PDO_DATA5, IDC_PDO_DATA6, IDC_PDO_DATA7};
  static constexpr const char* kDigits[8] = {"0", "1", "2", "3", "4", "5", "6", "7"};
  for (int i = 0; i < 8; ++i) {
    // Columns step 26 from 50: byte 0 sits at 50 and byte 7 at 232, ending at 254; label i gets
    // IDC_BYTE_LABEL0 + i, so the labels take 1367 to 1374.
    const short x = static_cast<short>(50 + i * 26);
    // Byte labels and data fields are both created disabled.
    d.controls.push_back(makeControl(ControlClass::Static, IDC_BYTE_LABEL0 + i, kDigits[i], x, 94,
                                     22, 8, SS_CENTER | WS_DISABLED));
    d.controls.push_back(
        makeControl(ControlClass::Edit, kDataIds[i], "", x, 106, 22, 12, kEdit | WS_DISABLED));
  }
  // The buttons are pushed after the loop, so they follow the sixteen byte controls in the control
  // list; Close ends at 294, 7 units inside the 301 width.
  d.controls.push_back(makeControl(ControlClass::Button, IDOK, "OK", 136, 129, 50, 14,
                                   BS_DEFPUSHBUTTON | WS_TABSTOP));
  d.controls.push_back(
      makeControl(ControlClass::Button, IDC_PDO_APPLY, "Apply", 190, 129, 50, 14, kButton));
  d.controls.push_back(
      makeControl(ControlClass::Button, IDC_CLOSE, "Close", 244, 129, 50, 14, kButton));
  return d;
}

}  // namespace

// Each builder returns a fresh template, and each template is registered under its IDD_ number.
void registerSmallDialogTemplates() {
  velnor::ui::registerDialogTemplate(IDD_SDO_CLIENT, sdoClientTemplate());
  velnor::ui::registerDialogTemplate(IDD_SAVE_TO_FILE, saveToFileTemplate());
  velnor::ui::registerDialogTemplate(IDD_SYNC_INTERVAL, syncIntervalTemplate());
  velnor::ui::registerDialogTemplate(IDD_PASSWORD, passwordTemplate());
  velnor::ui::registerDialogTemplate(IDD_ABOUT, aboutTemplate());
  velnor::ui::registerDialogTemplate(IDD_WRITE_PDO, writePdoTemplate());
}

}  // namespace trellan
