/*
 * Builds in-memory dialog templates for five DAXO board windows (configuration, calibration, delta
 * values, window limits, EEPROM values) and the calibration dialog's menu, and registers them
 * under their resource ids. Small helpers wrap makeControl with this tool's shared sizes and
 * styles. Each dialog function fills a DialogTemplate's caption, style and size, then pushes its
 * controls in order into d.controls, placing grids of fields by arithmetic on column and row
 * numbers. registerBoardTemplates passes each finished template to registerDialogTemplate and the
 * menu to registerMenuTemplate.
 */
#include "gui_tool/resources/board_templates.h"

#include <string>

#include "gui_tool/resources/resource_ids.h"
#include "platform/ui/templates.h"

using velnor::ui::ControlClass;
using velnor::ui::ControlTemplate;
using velnor::ui::DialogTemplate;
using velnor::ui::makeControl;
using namespace trellan;

namespace {

// Centred on the port window that opens them.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_CENTER;
// Edits, buttons, check boxes, combos and the configuration radio buttons get WS_TABSTOP; labels
// and group boxes do not.
constexpr DWORD kTab = WS_TABSTOP;
// Buttons share one size. channelButtons subtracts kButtonW from the right edge to right-align
// Close.
constexpr short kButtonW = 50;
constexpr short kButtonH = 14;
constexpr short kEditH = 12;

// Labels get id -1, so they are not looked up by id. The height defaults to 8 for one line;
// wrapped texts pass a larger cy.
ControlTemplate label(const std::string& text, short x, short y, short cx, short cy = 8) {
  return makeControl(ControlClass::Static, -1, text, x, y, cx, cy, SS_LEFT);
}
// The extra style is ORed onto auto horizontal scroll and the tab stop. Every edit has height
// kEditH and a client edge.
ControlTemplate edit(int id, short x, short y, short cx, DWORD style = 0) {
  return makeControl(ControlClass::Edit, id, "", x, y, cx, kEditH, ES_AUTOHSCROLL | kTab | style,
                     WS_EX_CLIENTEDGE);
}
ControlTemplate button(int id, const std::string& text, short x, short y, DWORD style = 0) {
  return makeControl(ControlClass::Button, id, text, x, y, kButtonW, kButtonH,
                     BS_PUSHBUTTON | kTab | style);
}
// The kind defaults to an auto check box. The delta and limits dialogs pass BS_3STATE for their
// mode and interrupt boxes.
ControlTemplate checkBox(int id, const std::string& text, short x, short y, short cx,
                         DWORD kind = BS_AUTOCHECKBOX) {
  return makeControl(ControlClass::Button, id, text, x, y, cx, 10, kind | kTab);
}
ControlTemplate group(const std::string& text, short x, short y, short cx, short cy) {
  return makeControl(ControlClass::Button, -1, text, x, y, cx, cy, BS_GROUPBOX);
}
// For a combo box the height of 100 covers the dropped-down list, not just the closed field.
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
  c.push_back(edit(IDC_NODE_ID, 100, 7, 36));
  // This static has its own id and starts with empty text, so the dialog can set it beside the
  // decimal node id edit.
  c.push_back(makeControl(ControlClass::Static, IDC_NODE_ID_HEX, "", 140, 9, 40, 8, SS_LEFT));
  const struct {
    const char* text;
    int id;
  } combos[] = {{"ADC Conversion Rate:", IDC_ADC_RATE},
                {"ADC Range:", IDC_ADC_RANGE},
                {"Number of ADC Channels:", IDC_ADC_CHANNELS},
                {"ADC Mode:", IDC_ADC_MODE}};
  // The four combo rows are 18 apart from y 26 (26, 44, 62, 80), ending above the serial number
  // row at 100. Each label sits 2 lower to line up with its combo's text.
  short y = 26;
  for (const auto& entry : combos) {
    c.push_back(label(entry.text, 7, y + 2, 90));
    c.push_back(combo(entry.id, 100, y, 70));
    y += 18;
  }
  c.push_back(label("Serial Number:", 7, 100, 90));
  c.push_back(
      makeControl(ControlClass::Static, IDC_SERIAL_NUMBER, "<Unknown>", 100, 100, 100, 8, SS_LEFT));
  c.push_back(label("Firmware Version:", 7, 114, 90));
  c.push_back(makeControl(ControlClass::Static, IDC_FIRMWARE_VERSION, "<Unknown>", 100, 114, 100, 8,
                          SS_LEFT));
  c.push_back(button(IDC_CONFIG_READ, "Read", 193, 7));
  c.push_back(button(IDC_CONFIG_WRITE, "Write", 193, 25));

  c.push_back(group("EEPROM", 7, 130, 236, 78));
  // Only the first radio has WS_GROUP, which starts the group the five share. The last two are
  // created disabled.
  const struct {
    int id;
    const char* text;
    DWORD extra;
  } radios[] = {{IDC_GROUP_ALL, "All parameters", WS_GROUP},
                {IDC_GROUP_COMMUNICATION, "Communication parameters", 0},
                {IDC_GROUP_APPLICATION, "Application parameters", 0},
                {IDC_GROUP_DELTAS, "Delta-change parameters", WS_DISABLED},
                {IDC_GROUP_LIMITS, "ADC upper/lower limit parameters", WS_DISABLED}};
  // The radio rows run 12 apart from 142 to 190, inside the EEPROM group box, which spans y 130 to
  // 208.
  y = 142;
  for (const auto& radio : radios) {
    c.push_back(makeControl(ControlClass::Button, radio.id, radio.text, 14, y, 160, 10,
                            BS_AUTORADIOBUTTON | kTab | radio.extra));
    y += 12;
  }
  c.push_back(button(IDC_INVALIDATE, "Invalidate", 186, 146));
  c.push_back(button(IDC_CONFIG_SAVE, "Save", 186, 166));
  c.push_back(button(IDC_CLOSE, "Close", 193, 215));
  return d;
}

DialogTemplate calibration() {
  DialogTemplate d;
  d.caption = "Calibration Constants";
  d.style = kStyle;
  // The menu id names the template that registerBoardTemplates registers under
  // IDR_CALIBRATION_MENU.
  d.menu_id = IDR_CALIBRATION_MENU;
  d.cx = 330;
  d.cy = 176;
  auto& c = d.controls;
  c.push_back(label("Node ID (dec.):", 7, 9, 60));
  c.push_back(edit(IDC_NODE_ID, 70, 7, 36));
  c.push_back(
      label("Click the check boxes corresponding to the ADC range you wish to read, write "
            "or erase. The check for 'All' may be used to select or deselect all ADC "
            "ranges.",
            7, 26, 316, 18));
  // The six range columns sit at x = 60 + 44 * col (60, 104, ..., 280). Each has a label at y 50,
  // a check box at y 60 and four edits below.
  const char* columns[] = {"25mV", "55mV", "100mV", "1V", "2.5V", "5V"};
  constexpr short left = 60;
  constexpr short step = 44;
  for (int col = 0; col < 6; ++col) {
    const short x = static_cast<short>(left + step * col);
    c.push_back(label(columns[col], x, 50, 40));
    c.push_back(checkBox(IDC_RANGE_BOXES[col], "", x, 60, 14));
  }
  // "All" sits at the left of the row of range check boxes.
  c.push_back(checkBox(IDC_CALIBRATION_ALL, "All", 7, 60, 40));
  c.push_back(label("Gain Register", 7, 74, 60));
  for (int row = 0; row < 4; ++row) {
    // The gain rows are at 86, 102, 118 and 134. The last ends at 146, above the buttons at 155.
    const short y = static_cast<short>(86 + 16 * row);
    c.push_back(label("#" + std::to_string(row + 1), 20, y + 2, 20));
    for (int col = 0; col < 6; ++col) {
      // IDC_CALIBRATION_FIELDS is indexed [row][col], so each edit shares its x with its column's
      // check box.
      c.push_back(
          edit(IDC_CALIBRATION_FIELDS[row][col], static_cast<short>(left + step * col), y, 40));
    }
  }
  c.push_back(button(IDC_CALIBRATION_READ, "Read", 7, 155));
  c.push_back(button(IDC_CALIBRATION_WRITE, "Write", 61, 155));
  c.push_back(button(IDC_CALIBRATION_ERASE, "Erase...", 115, 155));
  c.push_back(button(IDC_CLOSE, "Close", 273, 155));
  return d;
}

// The button row shared by the delta and limits dialogs: Read, Write and Save are 54 apart (50
// wide plus a gap of 4), then two wider buttons. Close is right-aligned to `right`; for example,
// right 417 puts it at x 367.
void channelButtons(std::vector<ControlTemplate>& c, short y, int read, int write, int save,
                    short right) {
  c.push_back(button(read, "Read", 7, y));
  c.push_back(button(write, "Write", 61, y));
  c.push_back(button(save, "Save", 115, y));
  c.push_back(makeControl(ControlClass::Button, IDC_REFRESH_FIELDS, "Refresh Fields from Cache",
                          169, y, 100, kButtonH, BS_PUSHBUTTON | kTab));
  c.push_back(makeControl(ControlClass::Button, IDC_CLEAR_FIELDS, "Clear All Text Fields", 273, y,
                          90, kButtonH, BS_PUSHBUTTON | kTab));
  c.push_back(button(IDC_CLOSE, "Close", static_cast<short>(right - kButtonW), y));
}

DialogTemplate deltaValues() {
  DialogTemplate d;
  d.caption = "Delta Values";
  d.style = kStyle;
  d.cx = 424;
  d.cy = 236;
  auto& c = d.controls;
  c.push_back(label("Node ID (dec.):", 7, 9, 60));
  c.push_back(edit(IDC_NODE_ID, 70, 7, 36));
  c.push_back(
      label("All values are in \xC2\xB5V. Only values that have changed (if they have "
            "been read) will be written to the DAXO.",
            120, 5, 297, 16));
  constexpr short left = 14;
  constexpr short step = 50;
  // There are eight columns of eight channels at x = 14 + 50 * col. For example, column 2 is
  // headed "Ch. 16-23".
  for (int col = 0; col < 8; ++col) {
    const short x = static_cast<short>(left + step * col);
    c.push_back(
        label("Ch. " + std::to_string(8 * col) + "-" + std::to_string(8 * col + 7), x, 26, 44));
    for (int row = 0; row < 8; ++row) {
      // 8 * col + row is the channel number, so channel n (0 to 63) has id IDC_DELTA_FIRST + n.
      // Rows run 14 apart from y 36.
      c.push_back(edit(IDC_DELTA_FIRST + 8 * col + row, x, static_cast<short>(36 + 14 * row), 44));
    }
  }
  c.push_back(label("Set all channels to:", 7, 154, 80));
  c.push_back(edit(IDC_DELTA_SET_ALL_VALUE, 90, 152, 50));
  c.push_back(button(IDC_DELTA_SET_ALL, "Set", 144, 151));
  c.push_back(checkBox(IDC_DELTA_MODE, "Delta change mode enabled?", 7, 172, 150, BS_3STATE));
  c.push_back(checkBox(IDC_ANALOG_INTERRUPT, "Global analog input interrupt enabled?", 7, 186, 170,
                       BS_3STATE));
  // 417 is the width of 424 less a 7-unit margin, matching the left margin at x 7.
  channelButtons(c, 215, IDC_DELTA_READ, IDC_DELTA_WRITE, IDC_DELTA_SAVE, 417);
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
  c.push_back(edit(IDC_NODE_ID, 70, 7, 36));
  c.push_back(
      label("All values are in \xC2\xB5V. Only values that have changed (if they have "
            "been read) will be written to the DAXO.",
            120, 9, 400));
  constexpr short left = 52;
  constexpr short step = 38;
  // The eight row labels alternate "Upper Limit:" and "Lower Limit:", 14 apart from y 38.
  for (int row = 0; row < 8; ++row) {
    c.push_back(label(row % 2 == 0 ? "Upper Limit:" : "Lower Limit:", 7,
                      static_cast<short>(38 + 14 * row), 44));
  }
  // There are sixteen columns of four channels at x = 52 + 38 * col, so the last column starts at
  // 622.
  for (int col = 0; col < 16; ++col) {
    const short x = static_cast<short>(left + step * col);
    c.push_back(
        label("Ch. " + std::to_string(4 * col) + "-" + std::to_string(4 * col + 3), x, 26, 36));
    for (int row = 0; row < 8; ++row) {
      // Each channel takes two rows, upper then lower. For example, column 3, row 5 gives ch = 12
      // + 2 = 14, which is a lower row, so id = IDC_LOWER_FIRST + 28.
      const int ch = 4 * col + row / 2;
      const int id = (row % 2 == 0 ? IDC_UPPER_FIRST : IDC_LOWER_FIRST) + 2 * ch;
      c.push_back(edit(id, x, static_cast<short>(36 + 14 * row), 36));
    }
  }
  c.push_back(label("Set upper limit for all channels to:", 7, 154, 130));
  c.push_back(edit(IDC_SET_ALL_UPPER_VALUE, 140, 152, 50));
  c.push_back(button(IDC_SET_ALL_UPPER, "Set", 194, 151));
  c.push_back(label("Set lower limit for all channels to:", 7, 172, 130));
  c.push_back(edit(IDC_SET_ALL_LOWER_VALUE, 140, 170, 50));
  c.push_back(button(IDC_SET_ALL_LOWER, "Set", 194, 169));
  c.push_back(checkBox(IDC_WINDOW_MODE, "Window mode enabled?", 270, 154, 150, BS_3STATE));
  c.push_back(checkBox(IDC_ANALOG_INTERRUPT, "Global analog input interrupt enabled?", 270, 172,
                       170, BS_3STATE));
  c.push_back(label("Exceed Counter:", 460, 154, 60));
  c.push_back(edit(IDC_EXCEED_COUNTER, 522, 152, 36));
  c.push_back(button(IDC_EXCEED_READ, "Read", 562, 151));
  c.push_back(button(IDC_EXCEED_WRITE, "Write", 562, 169));
  // 663 is the width of 670 less the 7-unit margin.
  channelButtons(c, 194, IDC_LIMITS_READ, IDC_LIMITS_WRITE, IDC_LIMITS_SAVE, 663);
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
  c.push_back(edit(IDC_NODE_ID, 70, 7, 36));
  c.push_back(label("NOTE: All values are shown in decimal\nand must be entered as decimal", 200, 7,
                    173, 18));

  // The transmit PDOs: three rows, two columns.
  c.push_back(label("Transmission Type", 50, 30, 70));
  c.push_back(label("Event Timer", 126, 30, 60));
  // One row per TPDO: column 0 is the transmission type at x 50 and column 1 is the event timer at
  // x 126, under the two headings.
  const int pdoFields[3][2] = {{IDC_TPDO1_TYPE, IDC_TPDO1_TIMER},
                               {IDC_TPDO2_TYPE, IDC_TPDO2_TIMER},
                               {IDC_TPDO3_TYPE, IDC_TPDO3_TIMER}};
  for (int row = 0; row < 3; ++row) {
    const short y = static_cast<short>(40 + 16 * row);
    c.push_back(label("TPDO" + std::to_string(row + 1), 14, y + 2, 32));
    c.push_back(edit(pdoFields[row][0], 50, y, 60));
    c.push_back(edit(pdoFields[row][1], 126, y, 60));
  }

  // A 116-wide label with its edit 118 to the right. The label drops 2 so its text lines up with
  // the edit's.
  const auto fieldRow = [&c](const char* text, int id, short x, short y) {
    c.push_back(label(text, x, y + 2, 116));
    c.push_back(edit(id, static_cast<short>(x + 118), y, 40));
  };
  // Same layout as fieldRow but with a 14-wide check box, and the label drops only 1.
  const auto boxRow = [&c](const char* text, int id, short x, short y) {
    c.push_back(label(text, x, y + 1, 116));
    c.push_back(checkBox(id, "", static_cast<short>(x + 118), y, 14));
  };

  c.push_back(group("Lifeguarding/Hearbeat", 196, 28, 177, 52));
  fieldRow("Lifetime Factor:", IDC_LIFETIME_FACTOR, 203, 42);
  fieldRow("Producer Heartbeat Time:", IDC_HEARTBEAT_TIME, 203, 60);

  c.push_back(group("Analog Settings", 7, 94, 180, 120));
  boxRow("ADC Reset/Calibrate always:", IDC_ADC_RESET_ALWAYS, 14, 108);
  boxRow("DAC Type: (true = MAX525)", IDC_DAC_TYPE, 14, 124);
  boxRow("Disable Remote Frames:", IDC_NO_REMOTE_FRAMES, 14, 140);
  fieldRow("ADC Opto-coupler delay:", IDC_ADC_OPTO_DELAY, 14, 156);
  c.push_back(label("Number of DAC Channels:", 14, 176, 110));
  // The DAC channel count is a static with an id, so it is shown but cannot be entered.
  c.push_back(makeControl(ControlClass::Static, IDC_DAC_CHANNELS, "", 128, 176, 40, 8, SS_LEFT));
  fieldRow("DAC Opto-coupler delay:", IDC_DAC_OPTO_DELAY, 14, 190);

  c.push_back(group("Digital Settings", 196, 94, 177, 120));
  fieldRow("Debounce Timer:", IDC_DEBOUNCE_TIMER, 203, 106);
  boxRow("Digital Output Init High:", IDC_OUTPUT_INIT_HIGH, 203, 124);
  boxRow("Global Digital Interrupt Enable:", IDC_DIGITAL_INTERRUPT, 203, 140);
  fieldRow("Digital Interrupt Enable Mask 1-8:", IDC_INTERRUPT_MASK_LOW, 203, 154);
  fieldRow("Digital Interrupt Enable Mask 9-16:", IDC_INTERRUPT_MASK_HIGH, 203, 170);
  fieldRow("Filter Mask Outputs 9-16:", IDC_FILTER_MASK_HIGH, 203, 186);

  // This group spans both columns, from x 7 to 373, with one field row in each.
  c.push_back(group("Miscellaneous", 7, 218, 366, 32));
  fieldRow("Enable Auto-Start:", IDC_AUTO_START, 14, 230);
  fieldRow("Bus-Off Retry Counter:", IDC_BUS_OFF_RETRIES, 203, 230);

  c.push_back(button(IDC_EEPROM_READ, "Read", 7, 255));
  c.push_back(button(IDC_EEPROM_WRITE, "Write", 61, 255));
  c.push_back(button(IDC_EEPROM_SAVE, "Save", 115, 255));
  // This row is laid out by hand because its last two buttons are 60 and 36 wide, unlike those of
  // channelButtons.
  c.push_back(makeControl(ControlClass::Button, IDC_REFRESH_FIELDS, "Refresh Fields from Cache",
                          169, 255, 100, kButtonH, BS_PUSHBUTTON | kTab));
  c.push_back(makeControl(ControlClass::Button, IDC_CLEAR_FIELDS, "Clear All Fields", 273, 255, 60,
                          kButtonH, BS_PUSHBUTTON | kTab));
  c.push_back(makeControl(ControlClass::Button, IDC_CLOSE, "Close", 337, 255, 36, kButtonH,
                          BS_PUSHBUTTON | kTab));
  return d;
}

}  // namespace

// Each template is built fresh by its function and handed to registerDialogTemplate under its id.
// The calibration menu is registered under the id that calibration() names in menu_id.
void registerBoardTemplates() {
  using namespace velnor::ui;
  registerDialogTemplate(trellan::IDD_CONFIGURATION, configuration());
  registerDialogTemplate(trellan::IDD_CALIBRATION, calibration());
  registerDialogTemplate(trellan::IDD_DELTA_VALUES, deltaValues());
  registerDialogTemplate(trellan::IDD_WINDOW_LIMITS, windowLimits());
  registerDialogTemplate(trellan::IDD_EEPROM_VALUES, eepromValues());
  registerMenuTemplate(trellan::IDR_CALIBRATION_MENU,
                       MenuTemplate{{menuPopup(
                           "File", {menuCommand("Open...", trellan::ID_CALIBRATION_OPEN),
                                    menuCommand("Save As...", trellan::ID_CALIBRATION_SAVE_AS)})}});
}
