/*
 * Runs a table-driven values dialog: each ValueRow ties a board object (index, sub-index) to one
 * control, and a per-row atomic cache holds the last value read or written, or the spec's unknown
 * mark. A Read or Write click goes through nodeToStart, which either cancels the running operation
 * of that kind or yields a node id. startOperation then runs readWorker or writeWorker with a
 * ValuesJob. The workers walk the rows with one SDO transfer each and update the cache, and
 * refreshFields copies the cache into the controls. Save needs no worker: it confirms and sends
 * one store request for the spec's parameter group.
 */
#include "gui_tool/board/values_dialog.h"

#include <string>

#include "canopen/bytes.h"
#include "canopen/daxo_objects.h"
#include "gui_tool/common/field_number.h"

namespace {

// Yes and No buttons with a question icon; callers compare the answer with IDYES.
constexpr UINT kQuestion = MB_YESNO | MB_ICONQUESTION;

// Bytes sent on the bus for a row's width: Word 2, Long 4, and Flag or Byte one byte; the final
// return also covers any value outside the enum.
int bytesOf(ValueWidth width) {
  switch (width) {
    case ValueWidth::Word:
      return 2;
    case ValueWidth::Long:
      return 4;
    case ValueWidth::Flag:
    case ValueWidth::Byte:
      break;
  }
  return 1;
}

}  // namespace

// The reported size is ignored, so all-ones data bytes read as -1 whatever size the upload gave.
std::int64_t decodeSigned32(const unsigned char reply[8], int) {
  return velnor::canopen::getI32(reply + 4);
}

// For the same all-ones data bytes, size 2 gives 65535 while size 4 gives -1; any other size, such
// as 0 or 1, takes byte 4 alone as 0..255.
std::int64_t decodeBySize(const unsigned char reply[8], int size) {
  if (size == 2) {
    return velnor::canopen::getU16(reply + 4);
  }
  if (size == 4) {
    return velnor::canopen::getI32(reply + 4);
  }
  return reply[4];
}

// The spec is held by reference, so it must outlive the dialog; the cache gets one slot per row,
// and every slot is then marked unknown so that no row starts as a known zero.
CValuesDialog::CValuesDialog(IBoardDialogOwner* owner, const ValuesDialogSpec& spec)
    : CBoardDialog(owner), m_spec(spec), m_cache(spec.rows.size()) {
  clearCache();
}

void CValuesDialog::setCachedRow(int row, std::int64_t value) {
  if (row < 0 || row >= static_cast<int>(m_cache.size())) {
    return;
  }
  // The narrowing to int below is reached only for values inside keepMin..keepMax, and the
  // defaults admit exactly the int range; with keepMax 1000, for example, a value of 5000 is
  // stored as the unknown mark.
  const bool kept = value >= m_spec.keepMin && value <= m_spec.keepMax;
  m_cache[row].store(kept ? static_cast<int>(value) : m_spec.unknown);
}

int CValuesDialog::getCachedRow(int row) const {
  if (row < 0 || row >= static_cast<int>(m_cache.size())) {
    return m_spec.unknown;
  }
  return m_cache[row].load();
}

void CValuesDialog::clearCache() {
  for (auto& entry : m_cache) {
    entry.store(m_spec.unknown);
  }
}

void CValuesDialog::refreshFields() {
  for (std::size_t row = 0; row < m_spec.rows.size(); ++row) {
    const ValueRow& entry = m_spec.rows[row];
    const int value = getCachedRow(static_cast<int>(row));
    // A flag shows checked only for a cached 1, and any other known value, such as 0 or 2,
    // unchecks it; a number row shows the cache in decimal, or an empty field when the value is
    // unknown.
    if (entry.width == ValueWidth::Flag) {
      // An unknown flag leaves its box as it is.
      if (value != m_spec.unknown) {
        setCheck(entry.controlId, value == 1 ? BST_CHECKED : BST_UNCHECKED);
      }
    } else {
      setField(entry.controlId, value == m_spec.unknown ? "" : std::to_string(value));
    }
  }
}

void CValuesDialog::cancelWorkers() {
  m_read.cancel();
  m_write.cancel();
}

LRESULT CValuesDialog::onInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  windowCreated();
  prefillNodeId();
  startReaders();
  // The window shows the cache from the start: a Write compares the
  // controls with what they show.
  refreshFields();
  return TRUE;
}

LRESULT CValuesDialog::onBusyChanged(UINT, WPARAM, LPARAM, BOOL&) {
  applyBusyControls();
  return 0;
}

LRESULT CValuesDialog::onClearFields(WORD, WORD, HWND, BOOL&) {
  clearCache();
  refreshFields();
  return 0;
}

LRESULT CValuesDialog::onRefreshFields(WORD, WORD, HWND, BOOL&) {
  refreshFields();
  return 0;
}

LRESULT CValuesDialog::onCloseCancelling(UINT, WPARAM, LPARAM, BOOL&) {
  closeCancelling();
  return 0;
}

LRESULT CValuesDialog::onCloseCommandCancelling(WORD, WORD, HWND, BOOL&) {
  closeCancelling();
  return 0;
}

void CValuesDialog::closeCancelling() {
  cancelWorkers();
  DestroyWindow();
}

// While an operation runs, its button becomes Cancel and the other button is greyed, so a second
// click on the same button cancels instead of starting another. The table's controls and the
// spec's busyControls are usable only when neither operation runs.
void CValuesDialog::applyBusyControls() {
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
  for (const ValueRow& entry : m_spec.rows) {
    enable(entry.controlId, idle);
  }
}

std::optional<int> CValuesDialog::nodeIdFor(int maxChars, bool withBoxes) {
  static constexpr NodeIdBoxes kNodeBoxes{"A node ID must be entered", "Empty Node ID",
                                          "A valid node ID must be given", "Invalid Node ID"};
  return withBoxes ? nodeIdOrBox(maxChars, kNodeBoxes) : nodeIdSilent(maxChars);
}

// A click while this kind of operation runs is taken as its cancel: the controls are reset at once
// and nothing is started. A bad node field is reported with a box only when the spec's nodeBoxes
// is set.
std::optional<int> CValuesDialog::nodeToStart(CBusyState& state) {
  if (state.cancel()) {
    applyBusyControls();
    return std::nullopt;
  }
  if (m_owner == nullptr) {
    return std::nullopt;
  }
  return nodeIdFor(kNodeFieldChars, m_spec.nodeBoxes);
}

LRESULT CValuesDialog::onRead(WORD, WORD, HWND, BOOL&) {
  const auto node = nodeToStart(m_read);
  if (!node) {
    return 0;
  }
  // The port and node are taken here on the GUI thread and handed over in the job; a Read carries
  // no shown values because it fills the cache instead of reading the controls.
  CCanopenPort* port = &m_owner->boardPort();
  startOperation(m_read, [this, node = *node, port](std::shared_ptr<CCancelSignal> operation) {
    readWorker(ValuesJob{node, std::move(operation), this, port, {}});
  });
  return 0;
}

// Static, so it runs on a worker thread with only its job and reaches the dialog through
// job.dialog. A failed upload marks its row unknown and turns the final box into the warning, but
// the loop goes on to the later rows.
void CValuesDialog::readWorker(ValuesJob job) {
  CValuesDialog& dlg = *job.dialog;
  const ValuesDialogSpec& spec = dlg.m_spec;
  if (!dlg.beginOperation(dlg.m_read, job.cancelEvent)) {
    return;
  }
  bool allRead = true;
  for (std::size_t row = 0; row < spec.rows.size(); ++row) {
    const ValueRow& entry = spec.rows[row];
    // Cancel is checked only at rows that start a group, so the rows inside a group are read
    // together; a cancel stops the loop before the group's first transfer.
    if (entry.startsGroup && job.cancelEvent->signalled()) {
      return;
    }
    int size = 0;
    unsigned char reply[8] = {};
    if (job.port->sdoUpload(job.nodeId, entry.index, entry.subIndex, &size, reply)) {
      dlg.setCachedRow(static_cast<int>(row), entry.decode(reply, size));
    } else {
      dlg.setCachedRow(static_cast<int>(row), spec.unknown);
      allRead = false;
    }
  }
  dlg.endOperation(dlg.m_read, job.cancelEvent);
  dlg.refreshFields();
  if (allRead) {
    workerBox(job.port, spec.readDone, "Success");
  } else {
    workerBox(job.port, kValuesReadWarning, "Warning");
  }
}

LRESULT CValuesDialog::onWrite(WORD, WORD, HWND, BOOL&) {
  const auto node = nodeToStart(m_write);
  if (!node) {
    return 0;
  }
  // The question comes before any value is taken from the window, so answering No leaves both the
  // cache and the board untouched.
  if (box(m_spec.writeQuestion, "Question", kQuestion) != IDYES) {
    box("Operation cancelled by user request", "Cancelled");
    return 0;
  }
  CCanopenPort* port = &m_owner->boardPort();
  startOperation(m_write, [this, node = *node, port,
                           shown = shownValues()](std::shared_ptr<CCancelSignal> operation) {
    writeWorker(ValuesJob{node, std::move(operation), this, port, shown});
  });
  return 0;
}

// Read-only rows and empty number fields stay nullopt. A typed number goes through
// readFieldNumber, so "abc" becomes 0, and digits too long for 32 bits come back beyond the int
// range, where writeMin and writeMax can refuse them.
ShownValues CValuesDialog::shownValues() const {
  ShownValues shown(m_spec.rows.size());
  for (std::size_t row = 0; row < m_spec.rows.size(); ++row) {
    const ValueRow& entry = m_spec.rows[row];
    if (entry.readOnly) {
      continue;
    }
    if (entry.width == ValueWidth::Flag) {
      // An indeterminate box counts as 0.
      shown[row] = IsDlgButtonChecked(m_hWnd, entry.controlId) == BST_CHECKED ? 1 : 0;
    } else if (const std::string text = fieldText(entry.controlId, kValueFieldChars);
               !text.empty()) {
      shown[row] = readFieldNumber(text);
    }
  }
  return shown;
}

void CValuesDialog::writeWorker(ValuesJob job) {
  CValuesDialog& dlg = *job.dialog;
  const ValuesDialogSpec& spec = dlg.m_spec;
  if (!dlg.beginOperation(dlg.m_write, job.cancelEvent)) {
    return;
  }
  bool allWritten = true;
  bool sentAny = false;
  for (std::size_t row = 0; row < spec.rows.size(); ++row) {
    const ValueRow& entry = spec.rows[row];
    // A read-only row is passed over before the cancel test.
    if (entry.readOnly) {
      continue;
    }
    if (entry.startsGroup && job.cancelEvent->signalled()) {
      return;
    }
    if (!job.shown[row]) {
      continue;  // an empty field
    }
    const std::int64_t value = *job.shown[row];
    // Only changed values go out: a field equal to its cached value is skipped, so a Write right
    // after a Read with no edits sends nothing. Values outside writeMin..writeMax are also
    // skipped, with no warning.
    if (value < spec.writeMin || value > spec.writeMax ||
        value == dlg.getCachedRow(static_cast<int>(row))) {
      continue;
    }
    sentAny = true;
    unsigned char data[4] = {};
    // putLe keeps only the low length bytes; for example, 300 in a Byte row sends one byte holding
    // 300 - 256 = 44.
    const int length = bytesOf(entry.width);
    velnor::canopen::putLe(data, static_cast<std::uint32_t>(value), length);
    if (job.port->sdoDownload(job.nodeId, entry.index, entry.subIndex, data, length, SdoWait::Wait,
                              spec.writeSize)) {
      // The number as entered, not its low bytes.
      dlg.setCachedRow(static_cast<int>(row), static_cast<int>(value));
    } else {
      dlg.setCachedRow(static_cast<int>(row), spec.unknown);
      allWritten = false;
    }
  }
  dlg.endOperation(dlg.m_write, job.cancelEvent);
  // No box appears when nothing differed from the cache, or when every field was empty or out of
  // range.
  if (!sentAny) {
    return;
  }
  if (allWritten) {
    workerBox(job.port, spec.writeDone, "Success");
  } else {
    workerBox(job.port, kValuesWriteWarning, "Warning");
  }
}

// Unlike Read and Write, Save always reports a bad node field with a box and uses no worker or
// busy state. The request goes to the store object at the spec's saveGroup sub-index with the save
// word, and saveDone and saveFailed are passed to sendSignature as its messages.
LRESULT CValuesDialog::onSave(WORD, WORD, HWND, BOOL&) {
  if (m_owner == nullptr) {
    return 0;
  }
  const auto node = nodeIdFor(kShortNodeFieldChars, kWithBoxes);
  if (!node) {
    return 0;
  }
  if (box(m_spec.saveQuestion, "Question", kQuestion) != IDYES) {
    return 0;
  }
  sendSignature(*node, velnor::daxo_od::kStoreIndex, m_spec.saveGroup, velnor::daxo_od::kSaveWord,
                m_spec.saveDone, m_spec.saveFailed);
  return 0;
}
