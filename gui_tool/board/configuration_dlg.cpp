#include "gui_tool/board/configuration_dlg.h"

#include <cstdio>
#include <string>

#include "gui_tool/common/field_number.h"
#include "gui_tool/port/canopen_port.h"

namespace {

constexpr int kRateCombo = 1014;
constexpr int kRangeCombo = 1015;
constexpr int kChannelCombo = 1016;
constexpr int kModeCombo = 1017;
constexpr int kSerialText = 1018;
constexpr int kVersionText = 1019;
constexpr int kHexLabel = 1378;
constexpr int kAllRadio = 1023;
constexpr int kCommRadio = 1024;
constexpr int kAppRadio = 1025;
constexpr int kDeltaRadio = 1026;
constexpr int kLimitsRadio = 1027;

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
  if (!port->sdoUpload(node, 0x2100, sub, &size, reply)) {
    return false;
  }
  SendMessageA(combo, CB_SETCURSEL, reply[4], 0);
  return true;
}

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
  for (const auto& combo : combos) {
    for (std::size_t i = 0; i < combo.count; ++i) {
      SendDlgItemMessageA(m_hWnd, combo.id, CB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(combo.entries[i]));
    }
  }
  for (int n = 0; n <= 64; ++n) {
    const std::string text = std::to_string(n);
    SendDlgItemMessageA(m_hWnd, kChannelCombo, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(text.c_str()));
  }
  CheckRadioButton(m_hWnd, kAllRadio, kAppRadio, kAllRadio);
  prefillNodeId();
  handled = TRUE;
  return TRUE;
}

LRESULT CConfigurationDlg::onNodeIdChanged(WORD, WORD, HWND, BOOL&) {
  const std::int64_t number = readFieldNumber(fieldText(kNodeField, kNodeFieldChars));
  char label[32];
  std::snprintf(label, sizeof label, "(0x%02x)", static_cast<unsigned>(number));
  SetDlgItemTextA(m_hWnd, kHexLabel, label);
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
  if (!readIntoCombo(port, job.nodeId, 3, job.rangeCombo)) {
    workerBox(port, "Range could not be read", "Error");
  }
  if (!readIntoCombo(port, job.nodeId, 2, job.rateCombo)) {
    workerBox(port, "Rate could not be read", "Error");
  }
  if (!readIntoCombo(port, job.nodeId, 4, job.modeCombo)) {
    workerBox(port, "Mode could not be read", "Error");
  }
  if (!readIntoCombo(port, job.nodeId, 1, job.channelCombo)) {
    workerBox(port, "Number of channels could not be read", "Error");
  }
  const auto notHeld = [&job] {
    EnableWindow(job.deltaRadio, FALSE);
    EnableWindow(job.limitsRadio, FALSE);
    SetWindowTextA(job.serialText, kNotHeld);
  };

  int size = 0;
  unsigned char reply[8] = {};
  if (!port->sdoUpload(job.nodeId, 0x100A, 0, &size, reply)) {
    workerBox(port, "SW Version could not be read.\nSerial number read aborted", "Error");
    SetWindowTextA(job.versionText, kUnknown);
    notHeld();
    return;
  }
  const std::string version = charsOf(reply + 4);
  // The version number: the third and fourth characters read as decimal.
  const int number = version.size() > 2 ? static_cast<int>(readFieldNumber(version.substr(2))) : 0;
  std::string shown = version;
  if (number > 41) {
    unsigned char digits[8] = {};
    if (port->sdoUpload(job.nodeId, 0x100A, 1, &size, digits)) {
      char text[64];
      std::snprintf(text, sizeof text, "%s-%d%d%d%d", version.c_str(), digits[4] - 0x30,
                    digits[5] - 0x30, digits[6] - 0x30, digits[7] - 0x30);
      shown = text;
    }
  }
  SetWindowTextA(job.versionText, shown.c_str());
  if (number <= 36) {
    notHeld();
    return;
  }
  unsigned char serial[8] = {};
  if (port->sdoUpload(job.nodeId, 0x3100, 0, &size, serial)) {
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
  } steps[] = {{job.range, 3, "Range not set"},
               {job.rate, 2, "Rate not set"},
               {job.mode, 4, "Mode not set"},
               {job.channels, 1, "Channels not set"}};
  for (const auto& step : steps) {
    if (step.position == -1) {
      continue;
    }
    const unsigned char data[4] = {static_cast<unsigned char>(step.position), 0, 0, 0};
    if (!job.port->sdoDownload(job.nodeId, 0x2100, step.sub, data, 1, true, true)) {
      workerBox(job.port, step.failure, "Error");
    }
  }
}

void CConfigurationDlg::storeOrRestore(std::uint16_t index, int sub, const char* word,
                                       const char* done, const char* failed) {
  const auto node = nodeIdOrBox();
  if (!node) {
    return;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(word);
  if (m_owner->boardPort().sdoDownload(*node, index, sub, data, 4, true, true)) {
    box(done, "Success");
  } else {
    box(failed, "Failure");
  }
}

LRESULT CConfigurationDlg::onInvalidate(WORD, WORD, HWND, BOOL&) {
  if (m_owner == nullptr) {
    return 0;
  }
  int sub = 1;
  if (IsDlgButtonChecked(m_hWnd, kAppRadio) == BST_CHECKED) {
    sub = 3;
  } else if (IsDlgButtonChecked(m_hWnd, kCommRadio) == BST_CHECKED) {
    sub = 2;
  }
  storeOrRestore(0x1011, sub, "load", "Default configuration loaded successfully",
                 "Default configuration load failure");
  return 0;
}

LRESULT CConfigurationDlg::onSave(WORD, WORD, HWND, BOOL&) {
  if (m_owner == nullptr) {
    return 0;
  }
  int sub = 1;
  const int radios[] = {kAllRadio, kCommRadio, kAppRadio, kDeltaRadio, kLimitsRadio};
  for (int i = 0; i < 5; ++i) {
    if (IsDlgButtonChecked(m_hWnd, radios[i]) == BST_CHECKED) {
      sub = i + 1;
      break;
    }
  }
  storeOrRestore(0x1010, sub, "save", "Configuration saved successfully",
                 "Configuration save failure");
  return 0;
}
