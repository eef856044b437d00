#include "gui_tool/resources/board_templates.h"

#include <string>

#include "gui_tool/resources/resource_ids.h"
#include "platform/ui/templates.h"

using velnor::ui::ControlClass;
using velnor::ui::ControlTemplate;
using velnor::ui::DialogTemplate;
using velnor::ui::makeControl;

namespace {

// Centred on the port window that opens them.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_CENTER;
constexpr DWORD kTab = WS_TABSTOP;
constexpr short kButtonW = 50;
constexpr short kButtonH = 14;
constexpr short kEditH = 12;

ControlTemplate label(const std::string& text, short x, short y, short cx, short cy = 8) {
  return makeControl(ControlClass::Static, -1, text, x, y, cx, cy, SS_LEFT);
}
ControlTemplate edit(int id, short x, short y, short cx, DWORD style = 0) {
  return makeControl(ControlClass::Edit, id, "", x, y, cx, kEditH, ES_AUTOHSCROLL | kTab | style,
                     WS_EX_CLIENTEDGE);
}
ControlTemplate button(int id, const std::string& text, short x, short y, DWORD style = 0) {
  return makeControl(ControlClass::Button, id, text, x, y, kButtonW, kButtonH,
                     BS_PUSHBUTTON | kTab | style);
}
ControlTemplate checkBox(int id, const std::string& text, short x, short y, short cx,
                         DWORD kind = BS_AUTOCHECKBOX) {
  return makeControl(ControlClass::Button, id, text, x, y, cx, 10, kind | kTab);
}
ControlTemplate group(const std::string& text, short x, short y, short cx, short cy) {
  return makeControl(ControlClass::Button, -1, text, x, y, cx, cy, BS_GROUPBOX);
}
ControlTemplate combo(int id, short x, short y, short cx) {
  return makeControl(ControlClass::ComboBox, id, "", x, y, cx, 100,
                     CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | kTab);
}

DialogTemplate configuration() {
  DialogTemplate d;
  d.caption = "DAXO Configuration";
  d.style = kStyle;
  d.cx = 250;
  d.cy = 236;
  auto& c = d.controls;
  c.push_back(label("Node ID (dec.):", 7, 9, 60));
  c.push_back(edit(1020, 100, 7, 36));
  c.push_back(makeControl(ControlClass::Static, 1378, "", 140, 9, 40, 8, SS_LEFT));
  const struct {
    const char* text;
    int id;
  } combos[] = {{"ADC Conversion Rate:", 1014},
                {"ADC Range:", 1015},
                {"Number of ADC Channels:", 1016},
                {"ADC Mode:", 1017}};
  short y = 26;
  for (const auto& entry : combos) {
    c.push_back(label(entry.text, 7, y + 2, 90));
    c.push_back(combo(entry.id, 100, y, 70));
    y += 18;
  }
  c.push_back(label("Serial Number:", 7, 100, 90));
  c.push_back(makeControl(ControlClass::Static, 1018, "<Unknown>", 100, 100, 100, 8, SS_LEFT));
  c.push_back(label("Firmware Version:", 7, 114, 90));
  c.push_back(makeControl(ControlClass::Static, 1019, "<Unknown>", 100, 114, 100, 8, SS_LEFT));
  c.push_back(button(9, "Read", 193, 7));
  c.push_back(button(10, "Write", 193, 25));

  c.push_back(group("EEPROM", 7, 130, 236, 78));
  const struct {
    int id;
    const char* text;
    DWORD extra;
  } radios[] = {{1023, "All parameters", WS_GROUP},
                {1024, "Communication parameters", 0},
                {1025, "Application parameters", 0},
                {1026, "Delta-change parameters", WS_DISABLED},
                {1027, "ADC upper/lower limit parameters", WS_DISABLED}};
  y = 142;
  for (const auto& radio : radios) {
    c.push_back(makeControl(ControlClass::Button, radio.id, radio.text, 14, y, 160, 10,
                            BS_AUTORADIOBUTTON | kTab | radio.extra));
    y += 12;
  }
  c.push_back(button(1021, "Invalidate", 186, 146));
  c.push_back(button(1022, "Save", 186, 166));
  c.push_back(button(8, "Close", 193, 215));
  return d;
}

DialogTemplate calibration() {
  DialogTemplate d;
  d.caption = "Calibration Constants";
  d.style = kStyle;
  d.menu_id = 117;
  d.cx = 330;
  d.cy = 176;
  auto& c = d.controls;
  c.push_back(label("Node ID (dec.):", 7, 9, 60));
  c.push_back(edit(1020, 70, 7, 36));
  c.push_back(
      label("Click the check boxes corresponding to the ADC range you wish to read, write "
            "or erase. The check for 'All' may be used to select or deselect all ADC "
            "ranges.",
            7, 26, 316, 18));
  const char* columns[] = {"25mV", "55mV", "100mV", "1V", "2.5V", "5V"};
  const int boxes[] = {1040, 1041, 1042, 1043, 1044, 1045};
  const int fields[4][6] = {{1052, 1056, 1057, 1058, 1059, 1060},
                            {1061, 1062, 1063, 1064, 1065, 1066},
                            {1067, 1068, 1069, 1070, 1071, 1072},
                            {1073, 1074, 1075, 1076, 1077, 1078}};
  constexpr short left = 60;
  constexpr short step = 44;
  for (int col = 0; col < 6; ++col) {
    const short x = static_cast<short>(left + step * col);
    c.push_back(label(columns[col], x, 50, 40));
    c.push_back(checkBox(boxes[col], "", x, 60, 14));
  }
  c.push_back(checkBox(trellan::IDC_CALIBRATION_ALL, "All", 7, 60, 40));
  c.push_back(label("Gain Register", 7, 74, 60));
  for (int row = 0; row < 4; ++row) {
    const short y = static_cast<short>(86 + 16 * row);
    c.push_back(label("#" + std::to_string(row + 1), 20, y + 2, 20));
    for (int col = 0; col < 6; ++col) {
      c.push_back(edit(fields[row][col], static_cast<short>(left + step * col), y, 40));
    }
  }
  c.push_back(button(1038, "Read", 7, 155));
  c.push_back(button(1039, "Write", 61, 155));
  c.push_back(button(1053, "Erase...", 115, 155));
  c.push_back(button(8, "Close", 273, 155));
  return d;
}

void channelButtons(std::vector<ControlTemplate>& c, short y, int read, int write, int save,
                    short right) {
  c.push_back(button(read, "Read", 7, y));
  c.push_back(button(write, "Write", 61, y));
  c.push_back(button(save, "Save", 115, y));
  c.push_back(makeControl(ControlClass::Button, 1127, "Refresh Fields from Cache", 169, y, 100,
                          kButtonH, BS_PUSHBUTTON | kTab));
  c.push_back(makeControl(ControlClass::Button, 1126, "Clear All Text Fields", 273, y, 90, kButtonH,
                          BS_PUSHBUTTON | kTab));
  c.push_back(button(8, "Close", static_cast<short>(right - kButtonW), y));
}

DialogTemplate deltaValues() {
  DialogTemplate d;
  d.caption = "Delta Values";
  d.style = kStyle;
  d.cx = 424;
  d.cy = 236;
  auto& c = d.controls;
  c.push_back(label("Node ID (dec.):", 7, 9, 60));
  c.push_back(edit(1020, 70, 7, 36));
  c.push_back(
      label("All values are in \xC2\xB5V. Only values that have changed (if they have "
            "been read) will be written to the DAXO.",
            120, 5, 297, 16));
  constexpr short left = 14;
  constexpr short step = 50;
  for (int col = 0; col < 8; ++col) {
    const short x = static_cast<short>(left + step * col);
    c.push_back(
        label("Ch. " + std::to_string(8 * col) + "-" + std::to_string(8 * col + 7), x, 26, 44));
    for (int row = 0; row < 8; ++row) {
      c.push_back(edit(1056 + 8 * col + row, x, static_cast<short>(36 + 14 * row), 44));
    }
  }
  c.push_back(label("Set all channels to:", 7, 154, 80));
  c.push_back(edit(1120, 90, 152, 50));
  c.push_back(button(1121, "Set", 144, 151));
  c.push_back(checkBox(1124, "Delta change mode enabled?", 7, 172, 150, BS_3STATE));
  c.push_back(checkBox(1125, "Global analog input interrupt enabled?", 7, 186, 170, BS_3STATE));
  channelButtons(c, 215, 1349, 1348, 1128, 417);
  return d;
}

DialogTemplate windowLimits() {
  DialogTemplate d;
  d.caption = "Window Upper and Lower Limit Values";
  d.style = kStyle;
  d.cx = 670;
  d.cy = 215;
  auto& c = d.controls;
  c.push_back(label("Node ID (dec.):", 7, 9, 60));
  c.push_back(edit(1020, 70, 7, 36));
  c.push_back(
      label("All values are in \xC2\xB5V. Only values that have changed (if they have "
            "been read) will be written to the DAXO.",
            120, 9, 400));
  constexpr short left = 52;
  constexpr short step = 38;
  for (int row = 0; row < 8; ++row) {
    c.push_back(label(row % 2 == 0 ? "Upper Limit:" : "Lower Limit:", 7,
                      static_cast<short>(38 + 14 * row), 44));
  }
  for (int col = 0; col < 16; ++col) {
    const short x = static_cast<short>(left + step * col);
    c.push_back(
        label("Ch. " + std::to_string(4 * col) + "-" + std::to_string(4 * col + 3), x, 26, 36));
    for (int row = 0; row < 8; ++row) {
      const int ch = 4 * col + row / 2;
      const int id = (row % 2 == 0 ? 1194 : 1195) + 2 * ch;
      c.push_back(edit(id, x, static_cast<short>(36 + 14 * row), 36));
    }
  }
  c.push_back(label("Set upper limit for all channels to:", 7, 154, 130));
  c.push_back(edit(1324, 140, 152, 50));
  c.push_back(button(1323, "Set", 194, 151));
  c.push_back(label("Set lower limit for all channels to:", 7, 172, 130));
  c.push_back(edit(1192, 140, 170, 50));
  c.push_back(button(1193, "Set", 194, 169));
  c.push_back(checkBox(1325, "Window mode enabled?", 270, 154, 150, BS_3STATE));
  c.push_back(checkBox(1125, "Global analog input interrupt enabled?", 270, 172, 170, BS_3STATE));
  c.push_back(label("Exceed Counter:", 460, 154, 60));
  c.push_back(edit(1322, 522, 152, 36));
  c.push_back(button(1128, "Read", 562, 151));
  c.push_back(button(1129, "Write", 562, 169));
  channelButtons(c, 194, 1350, 1351, 1352, 663);
  return d;
}

DialogTemplate eepromValues() {
  DialogTemplate d;
  d.caption = "Values held in EEPROM";
  d.style = kStyle;
  d.cx = 380;
  d.cy = 276;
  auto& c = d.controls;
  c.push_back(label("Node ID (dec.):", 7, 9, 60));
  c.push_back(edit(1020, 70, 7, 36));
  c.push_back(label("NOTE: All values are shown in decimal\nand must be entered as decimal", 200, 7,
                    173, 18));

  // The transmit PDOs: three rows, two columns.
  c.push_back(label("Transmission Type", 50, 30, 70));
  c.push_back(label("Event Timer", 126, 30, 60));
  const int pdoFields[3][2] = {{1327, 1330}, {1328, 1331}, {1329, 1332}};
  for (int row = 0; row < 3; ++row) {
    const short y = static_cast<short>(40 + 16 * row);
    c.push_back(label("TPDO" + std::to_string(row + 1), 14, y + 2, 32));
    c.push_back(edit(pdoFields[row][0], 50, y, 60));
    c.push_back(edit(pdoFields[row][1], 126, y, 60));
  }

  const auto fieldRow = [&c](const char* text, int id, short x, short y) {
    c.push_back(label(text, x, y + 2, 116));
    c.push_back(edit(id, static_cast<short>(x + 118), y, 40));
  };
  const auto boxRow = [&c](const char* text, int id, short x, short y) {
    c.push_back(label(text, x, y + 1, 116));
    c.push_back(checkBox(id, "", static_cast<short>(x + 118), y, 14));
  };

  c.push_back(group("Lifeguarding/Hearbeat", 196, 28, 177, 52));
  fieldRow("Lifetime Factor:", 1344, 203, 42);
  fieldRow("Producer Heartbeat Time:", 1345, 203, 60);

  c.push_back(group("Analog Settings", 7, 94, 180, 120));
  boxRow("ADC Reset/Calibrate always:", 1333, 14, 108);
  boxRow("DAC Type: (true = MAX525)", 1347, 14, 124);
  boxRow("Disable Remote Frames:", 1334, 14, 140);
  fieldRow("ADC Opto-coupler delay:", 1380, 14, 156);
  c.push_back(label("Number of DAC Channels:", 14, 176, 110));
  c.push_back(makeControl(ControlClass::Static, 1379, "", 128, 176, 40, 8, SS_LEFT));
  fieldRow("DAC Opto-coupler delay:", 1381, 14, 190);

  c.push_back(group("Digital Settings", 196, 94, 177, 120));
  fieldRow("Debounce Timer:", 1337, 203, 106);
  boxRow("Digital Output Init High:", 1346, 203, 124);
  boxRow("Global Digital Interrupt Enable:", 1335, 203, 140);
  fieldRow("Digital Interrupt Enable Mask 1-8:", 1339, 203, 154);
  fieldRow("Digital Interrupt Enable Mask 9-16:", 1340, 203, 170);
  fieldRow("Filter Mask Outputs 9-16:", 1338, 203, 186);

  c.push_back(group("Miscellaneous", 7, 218, 366, 32));
  fieldRow("Enable Auto-Start:", 1343, 14, 230);
  fieldRow("Bus-Off Retry Counter:", 1342, 203, 230);

  c.push_back(button(1122, "Read", 7, 255));
  c.push_back(button(1123, "Write", 61, 255));
  c.push_back(button(1124, "Save", 115, 255));
  c.push_back(makeControl(ControlClass::Button, 1127, "Refresh Fields from Cache", 169, 255, 100,
                          kButtonH, BS_PUSHBUTTON | kTab));
  c.push_back(makeControl(ControlClass::Button, 1126, "Clear All Fields", 273, 255, 60, kButtonH,
                          BS_PUSHBUTTON | kTab));
  c.push_back(
      makeControl(ControlClass::Button, 8, "Close", 337, 255, 36, kButtonH, BS_PUSHBUTTON | kTab));
  return d;
}

}  // namespace

void registerBoardTemplates() {
  using namespace velnor::ui;
  registerDialogTemplate(107, configuration());
  registerDialogTemplate(111, calibration());
  registerDialogTemplate(112, deltaValues());
  registerDialogTemplate(113, windowLimits());
  registerDialogTemplate(115, eepromValues());
  registerMenuTemplate(117, MenuTemplate{{menuPopup("File", {menuCommand("Open...", 40055),
                                                             menuCommand("Save As...", 40054)})}});
}
