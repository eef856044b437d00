/*
 * Runs the configuration dialog: it fills the ADC combos, reads and writes the four ADC settings,
 * and stores or restores a parameter group. Read and Write copy the node, the port, and either the
 * control handles or the chosen list positions into a job and hand it to a worker, so the workers
 * never read the dialog itself. A combo's list position is the value the board uses for that
 * setting. This holds because the combos are filled in table order (the channel combo with 0 to
 * 64) and both directions pass the position through unchanged. Store and restore run on the GUI
 * thread through sendSignature.
 */
#include "gui_tool/board/configuration_dlg.h"

#include <cstdio>
#include <string>

#include "canopen/daxo_objects.h"
#include "gui_tool/common/field_number.h"
#include "gui_tool/port/canopen_port.h"

using namespace trellan;
namespace od = velnor::daxo_od;

namespace {

constexpr int kRateCombo = IDC_ADC_RATE;
constexpr int kRangeCombo = IDC_ADC_RANGE;
constexpr int kChannelCombo = IDC_ADC_CHANNELS;
constexpr int kModeCombo = IDC_ADC_MODE;
constexpr int kSerialText = IDC_SERIAL_NUMBER;
constexpr int kVersionText = IDC_FIRMWARE_VERSION;
constexpr int kAllRadio = IDC_GROUP_ALL;
constexpr int kCommRadio = IDC_GROUP_COMMUNICATION;
constexpr int kAppRadio = IDC_GROUP_APPLICATION;
constexpr int kDeltaRadio = IDC_GROUP_DELTAS;
constexpr int kLimitsRadio = IDC_GROUP_LIMITS;

// Each table position is the board's code, shown in parentheses. Keep this order, because a read
// selects a position and a write sends one.
constexpr const char* kRanges[] = {"100mV (0)", "55mV (1)", "25mV (2)",
                                   "1V (3)",    "5V (4)",   "2.5V (5)"};
constexpr const char* kRates[] = {"15.0Hz (0)",  "30.0Hz (1)", "61.6Hz (2)", "84.5Hz (3)",
                                  "101.1Hz (4)", "1.88Hz (5)", "3.76Hz (6)", "7.51Hz (7)"};
constexpr const char* kModes[] = {"Bipolar (0)", "Unipolar (1)"};

constexpr const char* kUnknown = "<Unknown>";
constexpr const char* kNotHeld = "<Not held in version>";

// One upload's first data byte into a combo: a value with no entry leaves
// the combo without a selection.
bool readIntoCombo(CCanopenPort* port, int node, int sub, HWND combo) {
  int size = 0;
  unsigned char reply[8] = {};
  if (!port->sdoUpload(node, od::kAdcIndex, sub, &size, reply)) {
    return false;
  }
  SendMessageA(combo, CB_SETCURSEL, reply[4], 0);
  return true;
}

// Takes at most four bytes and stops at the first zero byte; the bytes 'A', 'B', '4', '2' give
// "AB42".
std::string charsOf(const unsigned char* bytes) {
  std::string text;
  for (int i = 0; i < 4 && bytes[i] != 0; ++i) {
    text.push_back(static_cast<char>(bytes[i]));
  }
  return text;
}

}  // namespace

LRESULT CConfigurationDlg::onInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  windowCreated();
  const struct {
    int id;
    const char* const* entries;
    std::size_t count;
  } combos[] = {{kRangeCombo, kRanges, std::size(kRanges)},
                {kRateCombo, kRates, std::size(kRates)},
                {kModeCombo, kModes, std::size(kModes)}};
  // The entries are added in table order, so position i holds entry i.
  for (const auto& combo : combos) {
    for (std::size_t i = 0; i < combo.count; ++i) {
      SendDlgItemMessageA(m_hWnd, combo.id, CB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(combo.entries[i]));
    }
  }
  // This adds 65 entries, where position n means n channels.
  for (int n = 0; n <= 64; ++n) {
    const std::string text = std::to_string(n);
    SendDlgItemMessageA(m_hWnd, kChannelCombo, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(text.c_str()));
  }
  // The All radio starts selected.
  CheckRadioButton(m_hWnd, kAllRadio, kAppRadio, kAllRadio);
  prefillNodeId();
  handled = TRUE;
  // Returning TRUE from WM_INITDIALOG lets the system set the first focus.
  return TRUE;
}

LRESULT CConfigurationDlg::onNodeIdChanged(WORD, WORD, HWND, BOOL&) {
  const std::int64_t number = readFieldNumber(fieldText(kNodeField, kNodeFieldChars));
  char label[32];
  // Shows the node field's number in hex as the user types, so 10 shows "(0x0a)". The cast makes a
  // negative number show as its unsigned bit pattern.
  std::snprintf(label, sizeof label, "(0x%02x)", static_cast<unsigned>(number));
  SetDlgItemTextA(m_hWnd, IDC_NODE_ID_HEX, label);
  return 0;
}

std::optional<int> CConfigurationDlg::nodeIdOrBox() {
  static constexpr NodeIdBoxes kBoxes{"A node ID must be given", "Error",
                                      "Node ID given is invalid", "Error"};
  return CBoardDialog::nodeIdOrBox(kNodeFieldChars, kBoxes);
}

LRESULT CConfigurationDlg::onRead(WORD, WORD, HWND, BOOL&) {
  if (m_owner == nullptr) {
    return 0;
  }
  const auto node = nodeIdOrBox();
  if (!node) {
    return 0;
  }
  // The job carries window handles rather than the dialog, so the worker writes straight into the
  // controls.
  const ConfigReadJob job{*node,
                          &m_owner->boardPort(),
                          GetDlgItem(kRateCombo),
                          GetDlgItem(kRangeCombo),
                          GetDlgItem(kModeCombo),
                          GetDlgItem(kChannelCombo),
                          GetDlgItem(kVersionText),
                          GetDlgItem(kSerialText),
                          GetDlgItem(kDeltaRadio),
                          GetDlgItem(kLimitsRadio)};
  startWorker([job] { readWorker(job); });
  return 0;
}

void CConfigurationDlg::readWorker(ConfigReadJob job) {
  CCanopenPort* port = job.port;
  // The four ADC reads run in turn; each failure shows a box and the next read still runs.
  if (!readIntoCombo(port, job.nodeId, od::kAdcRangeSub, job.rangeCombo)) {
    workerBox(port, "Range could not be read", "Error");
  }
  if (!readIntoCombo(port, job.nodeId, od::kAdcRateSub, job.rateCombo)) {
    workerBox(port, "Rate could not be read", "Error");
  }
  if (!readIntoCombo(port, job.nodeId, od::kAdcModeSub, job.modeCombo)) {
    workerBox(port, "Mode could not be read", "Error");
  }
  if (!readIntoCombo(port, job.nodeId, od::kAdcChannelsSub, job.channelCombo)) {
    workerBox(port, "Number of channels could not be read", "Error");
  }
  // Used whenever the serial number is not read: it disables the delta and limits radios and marks
  // the serial field as not held.
  const auto notHeld = [&job] {
    EnableWindow(job.deltaRadio, FALSE);
    EnableWindow(job.limitsRadio, FALSE);
    SetWindowTextA(job.serialText, kNotHeld);
  };

  int size = 0;
  unsigned char reply[8] = {};
  // If the version cannot be read, the serial read is skipped as well.
  if (!port->sdoUpload(job.nodeId, od::kVersionIndex, 0, &size, reply)) {
    workerBox(port, "SW Version could not be read.\nSerial number read aborted", "Error");
    SetWindowTextA(job.versionText, kUnknown);
    notHeld();
    return;
  }
  const std::string version = charsOf(reply + 4);
  // The version number: the third and fourth characters read as decimal.
  const int number = version.size() > 2 ? static_cast<int>(readFieldNumber(version.substr(2))) : 0;
  std::string shown = version;
  // "AB42" gives 42, and a version of two or fewer characters gives 0. Above 41, sub-index 1
  // extends the text by turning each of its four data bytes from an ASCII digit into a number:
  // "AB42" with '1', '2', '3', '4' shows "AB42-1234". If that read fails, the plain version is
  // shown without a box.
  if (number > 41) {
    unsigned char digits[8] = {};
    if (port->sdoUpload(job.nodeId, od::kVersionIndex, 1, &size, digits)) {
      char text[64];
      std::snprintf(text, sizeof text, "%s-%d%d%d%d", version.c_str(), digits[4] - 0x30,
                    digits[5] - 0x30, digits[6] - 0x30, digits[7] - 0x30);
      shown = text;
    }
  }
  SetWindowTextA(job.versionText, shown.c_str());
  // Versions 36 and below hold no serial number. Versions 37 to 41 show it but keep the delta and
  // limits radios disabled; only versions above 41 enable them.
  if (number <= 36) {
    notHeld();
    return;
  }
  unsigned char serial[8] = {};
  // A failed serial read shows a box and kUnknown, but the radios are still set by version.
  if (port->sdoUpload(job.nodeId, od::kSerialIndex, 0, &size, serial)) {
    SetWindowTextA(job.serialText, charsOf(serial + 4).c_str());
  } else {
    workerBox(port, "Serial Number could not be read", "Error");
    SetWindowTextA(job.serialText, kUnknown);
  }
  EnableWindow(job.deltaRadio, number > 41 ? TRUE : FALSE);
  EnableWindow(job.limitsRadio, number > 41 ? TRUE : FALSE);
}

LRESULT CConfigurationDlg::onWrite(WORD, WORD, HWND, BOOL&) {
  if (m_owner == nullptr) {
    return 0;
  }
  const auto node = nodeIdOrBox();
  if (!node) {
    return 0;
  }
  // CB_GETCURSEL returns -1 when nothing is selected, and writeWorker skips such settings.
  const auto position = [this](int id) {
    return static_cast<int>(SendDlgItemMessageA(m_hWnd, id, CB_GETCURSEL, 0, 0));
  };
  const ConfigWriteJob job{*node,
                           &m_owner->boardPort(),
                           position(kRateCombo),
                           position(kRangeCombo),
                           position(kModeCombo),
                           position(kChannelCombo)};
  startWorker([job] { writeWorker(job); });
  return 0;
}

void CConfigurationDlg::writeWorker(ConfigWriteJob job) {
  const struct {
    int position;
    int sub;
    const char* failure;
  } steps[] = {{job.range, od::kAdcRangeSub, "Range not set"},
               {job.rate, od::kAdcRateSub, "Rate not set"},
               {job.mode, od::kAdcModeSub, "Mode not set"},
               {job.channels, od::kAdcChannelsSub, "Channels not set"}};
  // Sends range, rate, mode and channels in that order, each as one byte holding its list position
  // with the size indicated. A failed step shows its box and the later steps still run.
  for (const auto& step : steps) {
    if (step.position == -1) {
      continue;
    }
    const unsigned char data[4] = {static_cast<unsigned char>(step.position), 0, 0, 0};
    if (!job.port->sdoDownload(job.nodeId, od::kAdcIndex, step.sub, data, 1, SdoWait::Wait,
                               SdoSize::Indicated)) {
      workerBox(job.port, step.failure, "Error");
    }
  }
}

LRESULT CConfigurationDlg::onInvalidate(WORD, WORD, HWND, BOOL&) {
  if (m_owner == nullptr) {
    return 0;
  }
  const auto node = nodeIdOrBox();
  if (!node) {
    return 0;
  }
  // Restore knows the first three groups; any other radio restores all.
  std::uint8_t group = od::kGroupAll;
  // Application is tested before Communication, so it wins if both read as checked.
  if (IsDlgButtonChecked(m_hWnd, kAppRadio) == BST_CHECKED) {
    group = od::kGroupApplication;
  } else if (IsDlgButtonChecked(m_hWnd, kCommRadio) == BST_CHECKED) {
    group = od::kGroupCommunication;
  }
  sendSignature(*node, od::kRestoreIndex, group, od::kLoadWord,
                "Default configuration loaded successfully", "Default configuration load failure");
  return 0;
}

LRESULT CConfigurationDlg::onSave(WORD, WORD, HWND, BOOL&) {
  if (m_owner == nullptr) {
    return 0;
  }
  const auto node = nodeIdOrBox();
  if (!node) {
    return 0;
  }
  const struct {
    int radio;
    std::uint8_t group;
  } radios[] = {{kAllRadio, od::kGroupAll},
                {kCommRadio, od::kGroupCommunication},
                {kAppRadio, od::kGroupApplication},
                {kDeltaRadio, od::kGroupDeltas},
                {kLimitsRadio, od::kGroupLimits}};
  std::uint8_t group = od::kGroupAll;
  // The first checked radio in table order chooses the group; if none is checked, od::kGroupAll is
  // used.
  for (const auto& entry : radios) {
    if (IsDlgButtonChecked(m_hWnd, entry.radio) == BST_CHECKED) {
      group = entry.group;
      break;
    }
  }
  // The save goes to od::kStoreIndex with od::kSaveWord, while a restore uses od::kRestoreIndex
  // with od::kLoadWord.
  sendSignature(*node, od::kStoreIndex, group, od::kSaveWord, "Configuration saved successfully",
                "Configuration save failure");
  return 0;
}
