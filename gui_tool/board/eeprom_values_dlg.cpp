#include "gui_tool/board/eeprom_values_dlg.h"

#include <string>

#include "gui_tool/common/field_number.h"
#include "gui_tool/port/canopen_port.h"

const std::array<EepromEntry, kEepromRows> kEepromTable = {{
    {0x1800, 2, 1327, 8, 0},  {0x1800, 5, 1330, 16, 0},   {0x1801, 2, 1328, 8, 0},
    {0x1801, 5, 1331, 16, 0}, {0x1802, 2, 1329, 8, 0},    {0x1802, 5, 1332, 16, 0},
    {0x100D, 0, 1344, 8, 0},  {0x1017, 0, 1345, 16, 0},   {0x2120, 0, 1333, 1, 0},
    {0x2200, 0, 1337, 8, 0},  {0x2300, 0, 1346, 1, 0},    {0x2500, 2, 1347, 1, 0},
    {0x3200, 1, 1334, 1, 0},  {0x3200, 2, 1343, 8, 0},    {0x3200, 3, 1342, 8, 0},
    {0x6005, 0, 1335, 1, 0},  {0x6006, 1, 1339, 8, 0},    {0x6006, 2, 1340, 8, 0},
    {0x6208, 2, 1338, 8, 0},  {0x2100, 0x15, 1380, 8, 0}, {0x2500, 1, 1379, 8, 1},
    {0x2500, 3, 1381, 8, 0},
}};

namespace {

constexpr int kReadButton = 1122;
constexpr int kWriteButton = 1123;
constexpr int kSaveButton = 1124;
constexpr int kRefreshButton = 1127;
constexpr int kClearButton = 1126;
constexpr UINT kQuestion = MB_YESNO | MB_ICONQUESTION;

}  // namespace

CEepromValuesDlg::CEepromValuesDlg(IBoardDialogOwner* owner) : CBoardDialog(owner) {
  clearCache();
}

void CEepromValuesDlg::setCached(int value, int row) {
  if (row >= 0 && row < kEepromRows) {
    m_values[row].store(value);
  }
}

int CEepromValuesDlg::getCached(int row) const {
  return row >= 0 && row < kEepromRows ? m_values[row].load() : UNKNOWN_VALUE;
}

void CEepromValuesDlg::clearCache() {
  for (auto& value : m_values) {
    value.store(UNKNOWN_VALUE);
  }
}

void CEepromValuesDlg::refreshFields() {
  for (int row = 0; row < kEepromRows; ++row) {
    const EepromEntry& entry = kEepromTable[row];
    const int value = getCached(row);
    if (entry.bits == 1) {
      if (value != UNKNOWN_VALUE) {
        setCheck(entry.controlId, value == 1 ? BST_CHECKED : BST_UNCHECKED);
      }
    } else {
      setField(entry.controlId, value == UNKNOWN_VALUE ? "" : std::to_string(value));
    }
  }
}

void CEepromValuesDlg::cancelWorkers() {
  m_read.cancel();
  m_write.cancel();
}

BOOL CEepromValuesDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wparam, LPARAM,
                                            LRESULT& result, DWORD) {
  result = 0;
  switch (message) {
    case WM_INITDIALOG:
      windowCreated();
      prefillNodeId();
      // The window shows the cache from the start, as the channel value
      // dialogs do: a Write then compares the boxes with what they show.
      refreshFields();
      result = TRUE;
      return TRUE;
    case WM_DESTROY:
      windowDestroyed();
      return FALSE;
    case WM_CLOSE:
      DestroyWindow();
      return TRUE;
    case WM_BOARD_BUSY_CHANGED:
      applyBusyControls();
      return TRUE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  switch (LOWORD(wparam)) {
    case 8:
      DestroyWindow();
      return TRUE;
    case kReadButton:
      onRead();
      return TRUE;
    case kWriteButton:
      onWrite();
      return TRUE;
    case kSaveButton:
      onSave();
      return TRUE;
    case kClearButton:
      clearCache();
      refreshFields();
      return TRUE;
    case kRefreshButton:
      refreshFields();
      return TRUE;
    default:
      return FALSE;
  }
}

void CEepromValuesDlg::applyBusyControls() {
  const bool reading = m_read.busy();
  const bool writing = m_write.busy();
  setField(kReadButton, reading ? "Cancel" : "Read");
  setField(kWriteButton, writing ? "Cancel" : "Write");
  enable(kReadButton, !writing);
  enable(kWriteButton, !reading);
  const bool idle = !reading && !writing;
  for (const int id : {kSaveButton, kRefreshButton, kClearButton, kNodeField}) {
    enable(id, idle);
  }
  for (const EepromEntry& entry : kEepromTable) {
    enable(entry.controlId, idle);
  }
}

std::optional<int> CEepromValuesDlg::nodeIdOrBox(int maxChars) {
  static constexpr NodeIdBoxes kBoxes{"A node ID must be entered", "Empty Node ID",
                                      "A valid node ID must be given", "Invalid Node ID"};
  return CBoardDialog::nodeIdOrBox(maxChars, kBoxes);
}

void CEepromValuesDlg::onRead() {
  if (m_read.cancel()) {
    applyBusyControls();
    return;
  }
  if (m_owner == nullptr) {
    return;
  }
  const auto node = nodeIdOrBox(kNodeFieldChars);
  if (!node) {
    return;
  }
  CCanopenPort* port = &m_owner->boardPort();
  startOperation(m_read, [this, node = *node, port](std::shared_ptr<CCancelSignal> operation) {
    readWorker(EepromJob{node, std::move(operation), this, port, {}});
  });
}

void CEepromValuesDlg::readWorker(EepromJob job) {
  CEepromValuesDlg& dlg = *job.dialog;
  if (!dlg.beginOperation(dlg.m_read, job.cancelEvent)) {
    return;
  }
  bool allRead = true;
  for (int row = 0; row < kEepromRows; ++row) {
    if (job.cancelEvent->signalled()) {
      return;
    }
    const EepromEntry& entry = kEepromTable[row];
    int size = 0;
    unsigned char reply[8] = {};
    if (job.port->sdoUpload(job.nodeId, entry.index, entry.subIndex, &size, reply)) {
      int value = reply[4];
      if (size == 2) {
        value = reply[4] | reply[5] << 8;
      } else if (size == 4) {
        value = int32At(reply + 4);
      }
      dlg.setCached(value, row);
    } else {
      dlg.setCached(UNKNOWN_VALUE, row);
      allRead = false;
    }
  }
  dlg.endOperation(dlg.m_read, job.cancelEvent);
  dlg.refreshFields();
  if (allRead) {
    workerBox(job.port, "All  values have been successfully read from the DAXO", "Success");
  } else {
    workerBox(job.port, kValuesReadWarning, "Warning");
  }
}

void CEepromValuesDlg::onWrite() {
  if (m_write.cancel()) {
    applyBusyControls();
    return;
  }
  if (m_owner == nullptr) {
    return;
  }
  const auto node = nodeIdOrBox(kNodeFieldChars);
  if (!node) {
    return;
  }
  if (box("This will replace the values of all changed fields\nDo you wish to continue?",
          "Question", kQuestion) != IDYES) {
    box("Operation cancelled by user request", "Cancelled");
    return;
  }
  CCanopenPort* port = &m_owner->boardPort();
  startOperation(m_write, [this, node = *node, port,
                           shown = shownValues()](std::shared_ptr<CCancelSignal> operation) {
    writeWorker(EepromJob{node, std::move(operation), this, port, shown});
  });
}

EepromShown CEepromValuesDlg::shownValues() const {
  EepromShown shown;
  for (int row = 0; row < kEepromRows; ++row) {
    const EepromEntry& entry = kEepromTable[row];
    if (entry.readOnly) {
      continue;
    }
    if (entry.bits == 1) {
      // An indeterminate box counts as 0.
      shown[row] = IsDlgButtonChecked(m_hWnd, entry.controlId) == BST_CHECKED ? 1 : 0;
    } else if (const std::string text = fieldText(entry.controlId, kValueFieldChars);
               !text.empty()) {
      shown[row] = readFieldNumber(text);
    }
  }
  return shown;
}

void CEepromValuesDlg::writeWorker(EepromJob job) {
  CEepromValuesDlg& dlg = *job.dialog;
  if (!dlg.beginOperation(dlg.m_write, job.cancelEvent)) {
    return;
  }
  bool allWritten = true;
  bool sentAny = false;
  for (int row = 0; row < kEepromRows; ++row) {
    const EepromEntry& entry = kEepromTable[row];
    if (entry.readOnly) {
      continue;
    }
    if (job.cancelEvent->signalled()) {
      return;
    }
    if (!job.shown[row]) {
      continue;  // an empty field
    }
    const std::int64_t value = *job.shown[row];
    if (value == dlg.getCached(row)) {
      continue;
    }
    sentAny = true;
    unsigned char data[4] = {};
    putInt32(data, value);
    const int length = entry.bits == 16 ? 2 : (entry.bits == 32 ? 4 : 1);
    for (int i = length; i < 4; ++i) {
      data[i] = 0;
    }
    if (job.port->sdoDownload(job.nodeId, entry.index, entry.subIndex, data, length, true, false)) {
      dlg.setCached(static_cast<int>(value), row);
    } else {
      dlg.setCached(UNKNOWN_VALUE, row);
      allWritten = false;
    }
  }
  dlg.endOperation(dlg.m_write, job.cancelEvent);
  if (!sentAny) {
    return;
  }
  if (allWritten) {
    workerBox(job.port, "All values have successfully been written to the DAXO", "Success");
  } else {
    workerBox(job.port, kValuesWriteWarning, "Warning");
  }
}

void CEepromValuesDlg::onSave() {
  if (m_owner == nullptr) {
    return;
  }
  const auto node = nodeIdOrBox(kShortNodeFieldChars);
  if (!node) {
    return;
  }
  if (box("This will save ALL parameters currently set in the DAXO to the EEPROM\n(including "
          "deltas, window limits and ADC configuration)\nDo you wish to continue?",
          "Question", kQuestion) != IDYES) {
    return;
  }
  const unsigned char save[4] = {'s', 'a', 'v', 'e'};
  if (m_owner->boardPort().sdoDownload(*node, 0x1010, 1, save, 4, true, true)) {
    box("Configuration saved successfully", "Success");
  } else {
    box("Configuration save failure", "Failure");
  }
}
