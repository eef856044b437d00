#include "gui_tool/board/channel_values_dlg.h"

#include <string>

#include "gui_tool/common/field_number.h"
#include "gui_tool/port/canopen_port.h"

namespace {

constexpr int kRefreshButton = 1127;
constexpr int kClearButton = 1126;
constexpr int kExceedRead = 1128;
constexpr int kExceedWrite = 1129;
constexpr int kExceedField = 1322;

constexpr UINT kQuestion = MB_YESNO | MB_ICONQUESTION;

const ChannelDialogSpec kWindowLimits{
    CWindowLimitsDlg::IDD,
    {{0x6424, 1194, 2, 1323, 1324,
      "An error occurred attempting to write all upper limits to same value"},
     {0x6425, 1195, 2, 1193, 1192,
      "An error occurred attempting to write all lower limits to same value"}},
    -5000000,
    5000000,
    true,
    1350,
    1351,
    1352,
    "Value given is invalid\nValid range is from -5000000 to 5000000",
    "This will replace the limits for all values changed\nDo you wish to continue?",
    5,
    "This will save ALL window limit values currently set in the DAXO to the EEPROM\nDo you wish "
    "to continue?",
    "Window limit values saved successfully",
    "Window limit values save failure",
    "All window values have been successfully read from the DAXO",
    "All window values have successfully been written to the DAXO",
    {{0x2140, 1325}, {0x6423, 1125}},
    true,
    {kExceedRead, kExceedWrite, kRefreshButton, kClearButton, 1325, 1125, kNodeField, kExceedField},
};

const ChannelDialogSpec kDeltaValues{
    CDeltaValuesDlg::IDD,
    {{0x6426, 1056, 1, 1121, 1120,
      "An error occurred attempting to write all input to same value"}},
    0,
    5000000,
    false,
    1349,
    1348,
    1128,
    "Value given is invalid\nValid range is from 0 to 5000000",
    "This will replace the deltas for all values changed\nDo you wish to continue?",
    4,
    "This will save ALL delta values currently set in the DAXO to the EEPROM\nDo you wish to "
    "continue?",
    "Delta values saved successfully",
    "Delta values save failure",
    "All delta values have been successfully read from the DAXO",
    "All delta values have successfully been written to the DAXO",
    {{0x2130, 1124}, {0x6423, 1125}},
    false,
    {kRefreshButton, kClearButton, 1124, 1125, kNodeField},
};

}  // namespace

CWindowLimitsDlg::CWindowLimitsDlg(IBoardDialogOwner* owner)
    : CChannelValuesDlg(owner, kWindowLimits) {}

CDeltaValuesDlg::CDeltaValuesDlg(IBoardDialogOwner* owner)
    : CChannelValuesDlg(owner, kDeltaValues) {}

CChannelValuesDlg::CChannelValuesDlg(IBoardDialogOwner* owner, const ChannelDialogSpec& spec)
    : CBoardDialog(owner), m_spec(spec) {
  clearCache();
}

void CChannelValuesDlg::setCached(int set, int value, int channel) {
  if (channel < 0 || channel >= kChannels || set < 0 ||
      set >= static_cast<int>(m_spec.sets.size())) {
    return;
  }
  int stored = value;
  if (m_spec.validMin < 0) {
    if (value < m_spec.validMin || value > m_spec.validMax) {
      stored = UNKNOWN_LIMIT;
    }
  } else if (value < 0) {
    stored = UNKNOWN_VALUE;
  }
  m_cache[set][channel].store(stored);
}

int CChannelValuesDlg::getCached(int set, int channel) const {
  if (channel < 0 || channel >= kChannels || set < 0 ||
      set >= static_cast<int>(m_spec.sets.size())) {
    return unknown();
  }
  return m_cache[set][channel].load();
}

void CChannelValuesDlg::clearCache() {
  for (auto& set : m_cache) {
    for (auto& entry : set) {
      entry.store(unknown());
    }
  }
}

void CChannelValuesDlg::refreshFields() {
  for (std::size_t s = 0; s < m_spec.sets.size(); ++s) {
    for (int ch = 0; ch < kChannels; ++ch) {
      const int value = getCached(static_cast<int>(s), ch);
      setField(fieldOf(static_cast<int>(s), ch), value == unknown() ? "" : std::to_string(value));
    }
  }
}

void CChannelValuesDlg::cancelWorkers() {
  m_read.cancel();
  m_write.cancel();
}

BOOL CChannelValuesDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wparam, LPARAM,
                                             LRESULT& result, DWORD) {
  result = 0;
  switch (message) {
    case WM_INITDIALOG:
      onInitDialog();
      result = TRUE;
      return TRUE;
    case WM_DESTROY:
      windowDestroyed();
      return FALSE;
    case WM_CLOSE:
      onClose();
      return TRUE;
    case WM_BOARD_BUSY_CHANGED:
      applyBusyControls();
      return TRUE;
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }
  const int id = LOWORD(wparam);
  if (id == 8) {
    onClose();
  } else if (id == m_spec.readButton) {
    onRead();
  } else if (id == m_spec.writeButton) {
    onWrite();
  } else if (id == m_spec.saveButton) {
    onSave();
  } else if (id == kClearButton) {
    clearCache();
    refreshFields();
  } else if (id == kRefreshButton) {
    refreshFields();
  } else if (m_spec.exceedCounter && id == kExceedRead) {
    onReadExceedCounter();
  } else if (m_spec.exceedCounter && id == kExceedWrite) {
    onWriteExceedCounter();
  } else {
    for (std::size_t s = 0; s < m_spec.sets.size(); ++s) {
      if (id == m_spec.sets[s].setAllButton) {
        onSetAll(static_cast<int>(s));
        return TRUE;
      }
    }
    return FALSE;
  }
  return TRUE;
}

void CChannelValuesDlg::onInitDialog() {
  windowCreated();
  prefillNodeId();
  startFlagsReader();
  refreshFields();
}

void CChannelValuesDlg::onClose() {
  cancelWorkers();
  DestroyWindow();
}

void CChannelValuesDlg::applyBusyControls() {
  const bool reading = m_read.busy();
  const bool writing = m_write.busy();
  setField(m_spec.readButton, reading ? "Cancel" : "Read");
  setField(m_spec.writeButton, writing ? "Cancel" : "Write");
  enable(m_spec.readButton, !writing);
  enable(m_spec.writeButton, !reading);
  const bool idle = !reading && !writing;
  for (const int id : m_spec.busyControls) {
    enable(id, idle);
  }
  for (std::size_t s = 0; s < m_spec.sets.size(); ++s) {
    enable(m_spec.sets[s].setAllButton, idle);
    enable(m_spec.sets[s].setAllField, idle);
    for (int ch = 0; ch < kChannels; ++ch) {
      enable(fieldOf(static_cast<int>(s), ch), idle);
    }
  }
}

void CChannelValuesDlg::onRead() {
  if (m_read.cancel()) {
    applyBusyControls();
    return;
  }
  const auto node = nodeIdSilent(kNodeFieldChars);
  if (!node || m_owner == nullptr) {
    return;
  }
  CCanopenPort* port = &m_owner->boardPort();
  startOperation(m_read, [this, node = *node, port](std::shared_ptr<CCancelSignal> operation) {
    readWorker(ValuesJob{node, std::move(operation), this, port});
  });
}

void CChannelValuesDlg::readWorker(ValuesJob job) {
  CChannelValuesDlg& dlg = *job.dialog;
  if (!dlg.beginOperation(dlg.m_read, job.cancelEvent)) {
    return;
  }
  bool allRead = true;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (job.cancelEvent->signalled()) {
      return;
    }
    for (std::size_t s = 0; s < dlg.m_spec.sets.size(); ++s) {
      int size = 0;
      unsigned char reply[8] = {};
      if (job.port->sdoUpload(job.nodeId, dlg.m_spec.sets[s].index, ch + 1, &size, reply)) {
        dlg.setCached(static_cast<int>(s), int32At(reply + 4), ch);
      } else {
        dlg.setCached(static_cast<int>(s), dlg.unknown(), ch);
        allRead = false;
      }
    }
  }
  dlg.endOperation(dlg.m_read, job.cancelEvent);
  dlg.refreshFields();
  if (allRead) {
    workerBox(job.port, dlg.m_spec.readDone, "Success");
  } else {
    workerBox(job.port, kValuesReadWarning, "Warning");
  }
}

void CChannelValuesDlg::onWrite() {
  if (m_write.cancel()) {
    applyBusyControls();
    return;
  }
  const auto node = nodeIdSilent(kNodeFieldChars);
  if (!node || m_owner == nullptr) {
    return;
  }
  if (box(m_spec.writeQuestion, "Question", kQuestion) != IDYES) {
    box("Operation cancelled by user request", "Cancelled");
    return;
  }
  CCanopenPort* port = &m_owner->boardPort();
  startOperation(m_write, [this, node = *node, port](std::shared_ptr<CCancelSignal> operation) {
    writeWorker(ValuesJob{node, std::move(operation), this, port});
  });
}

void CChannelValuesDlg::writeWorker(ValuesJob job) {
  CChannelValuesDlg& dlg = *job.dialog;
  const ChannelDialogSpec& spec = dlg.m_spec;
  if (!dlg.beginOperation(dlg.m_write, job.cancelEvent)) {
    return;
  }
  bool allWritten = true;
  bool sentAny = false;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (job.cancelEvent->signalled()) {
      return;
    }
    for (std::size_t s = 0; s < spec.sets.size(); ++s) {
      const int set = static_cast<int>(s);
      const std::string text = dlg.fieldText(dlg.fieldOf(set, ch), kValueFieldChars);
      if (text.empty()) {
        continue;
      }
      const std::int64_t number = readFieldNumber(text);
      if (number < spec.validMin || number > spec.validMax || number == dlg.getCached(set, ch)) {
        continue;
      }
      sentAny = true;
      unsigned char data[4];
      putInt32(data, number);
      if (job.port->sdoDownload(job.nodeId, spec.sets[s].index, ch + 1, data, 4, true,
                                spec.sizeIndicated)) {
        dlg.setCached(set, static_cast<int>(number), ch);
      } else {
        dlg.setCached(set, dlg.unknown(), ch);
        allWritten = false;
      }
    }
  }
  dlg.endOperation(dlg.m_write, job.cancelEvent);
  if (!sentAny) {
    return;
  }
  if (allWritten) {
    workerBox(job.port, spec.writeDone, "Success");
  } else {
    workerBox(job.port, kValuesWriteWarning, "Warning");
  }
}

void CChannelValuesDlg::onSetAll(int set) {
  const auto node = nodeIdSilent(kShortNodeFieldChars);
  if (!node || m_owner == nullptr) {
    return;
  }
  const ChannelValueSet& values = m_spec.sets[set];
  const std::string text = fieldText(values.setAllField, kValueFieldChars);
  if (text.empty()) {
    return;
  }
  const std::int64_t number = readFieldNumber(text);
  if (number < m_spec.validMin || number > m_spec.validMax) {
    box(m_spec.rangeMessage, "Invalid Value");
    return;
  }
  unsigned char data[4];
  putInt32(data, number);
  if (!m_owner->boardPort().sdoDownload(*node, values.index, 0xFF, data, 4, true,
                                        m_spec.sizeIndicated)) {
    box(values.setAllFailure, "Error");
    return;
  }
  for (int ch = 0; ch < kChannels; ++ch) {
    setCached(set, static_cast<int>(number), ch);
  }
}

void CChannelValuesDlg::onSave() {
  if (m_owner == nullptr) {
    return;
  }
  const auto number = nodeFieldNumber(kShortNodeFieldChars);
  if (!number) {
    box("A node ID must be entered", "Empty Node ID");
    return;
  }
  if (*number < 0 || *number > 127) {
    box("A valid node ID must be given", "Invalid Node ID");
    return;
  }
  if (box(m_spec.saveQuestion, "Question", kQuestion) != IDYES) {
    return;
  }
  const unsigned char save[4] = {'s', 'a', 'v', 'e'};
  if (m_owner->boardPort().sdoDownload(static_cast<int>(*number), 0x1010, m_spec.saveSub, save, 4,
                                       true, true)) {
    box(m_spec.saveDone, "Success");
  } else {
    box(m_spec.saveFailed, "Failure");
  }
}

void CChannelValuesDlg::onReadExceedCounter() {
  const auto node = nodeIdSilent(kShortNodeFieldChars);
  if (!node || m_owner == nullptr) {
    return;
  }
  int size = 0;
  unsigned char reply[8] = {};
  if (m_owner->boardPort().sdoUpload(*node, 0x2150, 0, &size, reply)) {
    setField(kExceedField, std::to_string(reply[4]));
  } else {
    box("An error occurred attempting to read the exceed counter", "Error");
    setField(kExceedField, "");
  }
}

void CChannelValuesDlg::onWriteExceedCounter() {
  const auto node = nodeIdSilent(kShortNodeFieldChars);
  if (!node || m_owner == nullptr) {
    return;
  }
  const std::int64_t number = readFieldNumber(fieldText(kExceedField, kValueFieldChars));
  const unsigned char data[4] = {static_cast<unsigned char>(number & 0xFF), 0, 0, 0};
  if (!m_owner->boardPort().sdoDownload(*node, 0x2150, 0, data, 1, true, true)) {
    box("An error occurred attempting to write the exceed counter", "Error");
  }
}

void CChannelValuesDlg::startFlagsReader() {
  const auto node = nodeIdSilent(kShortNodeFieldChars);
  if (!node || m_owner == nullptr) {
    return;
  }
  const FlagsJob job{*node, this, &m_owner->boardPort()};
  startWorker([job] { readFlagsWorker(job); });
}

void CChannelValuesDlg::readFlagsWorker(FlagsJob job) {
  for (const auto& [index, boxId] : job.dialog->m_spec.flags) {
    int size = 0;
    unsigned char reply[8] = {};
    UINT state = BST_INDETERMINATE;
    if (job.port->sdoUpload(job.nodeId, index, 0, &size, reply)) {
      state = reply[4] != 0 ? BST_CHECKED : BST_UNCHECKED;
    }
    job.dialog->setCheck(boxId, state);
  }
}
