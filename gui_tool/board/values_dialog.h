// What the board's value dialogs share (channel deltas, window limits, the
// EEPROM parameters): a table of rows, each one board object shown in one
// control; a cache of the values last read or written; Read and Write on
// cancellable workers that walk the table one transfer per row; and Save,
// which asks the board to store a parameter group in its EEPROM.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "canopen/daxo_objects.h"
#include "gui_tool/board/board_dialog.h"
#include "gui_tool/board/busy_state.h"
#include "gui_tool/port/canopen_port.h"

// Beyond every limit the board takes.
constexpr int UNKNOWN_LIMIT = velnor::daxo_od::kLimitMaxMicrovolts + 1;
constexpr int UNKNOWN_VALUE = -1;

// How a row's value is shown and sent: a check box holding 0 or 1, or a
// decimal field of 1, 2 or 4 bytes on the bus.
enum class ValueWidth { Flag, Byte, Word, Long };

// A row's value from an upload's reply (its eight bytes and the size it
// indicated).
using ValueDecoder = std::int64_t (*)(const unsigned char reply[8], int size);
// Bytes 4..7 as a signed 32-bit number, whatever the size.
std::int64_t decodeSigned32(const unsigned char reply[8], int size);
// Size 2: bytes 4-5 unsigned; size 4: bytes 4..7 signed; else byte 4.
std::int64_t decodeBySize(const unsigned char reply[8], int size);

struct ValueRow {
  std::uint16_t index;
  std::uint8_t subIndex;
  int controlId;
  ValueWidth width;
  ValueDecoder decode;
  bool readOnly = false;    // read and shown, never written
  bool startsGroup = true;  // a cancel is seen before this row
};

struct ValuesDialogSpec {
  std::vector<ValueRow> rows;
  int unknown;  // the cache's mark of a value not known
  // The cache keeps values in this range and marks others unknown.
  std::int64_t keepMin = std::numeric_limits<int>::min();
  std::int64_t keepMax = std::numeric_limits<int>::max();
  // A Write skips a field outside this range.
  std::int64_t writeMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t writeMax = std::numeric_limits<std::int64_t>::max();
  SdoSize writeSize;
  bool nodeBoxes;  // Read and Write report a bad node field (Save always does)
  int readButton;
  int writeButton;
  // Greyed while a read or a write is busy, besides the other of Read and
  // Write and the rows' controls.
  std::vector<int> busyControls;
  const char* writeQuestion;
  const char* readDone;
  const char* writeDone;
  std::uint8_t saveGroup;  // sub-index of the store object
  const char* saveQuestion;
  const char* saveDone;
  const char* saveFailed;
};

// A row's value as the window showed it when a Write was confirmed:
// nothing for an empty field or a read-only row.
using ShownValues = std::vector<std::optional<std::int64_t>>;

// What a Read or Write worker is given; it owns its copy. A Write's worker
// never reads the controls, which may be gone or belong to a new window.
struct ValuesJob {
  int nodeId;
  std::shared_ptr<CCancelSignal> cancelEvent;
  class CValuesDialog* dialog;
  CCanopenPort* port;
  ShownValues shown;
};

// The message-map entries that every value dialog has: its window's life,
// its busy state, Read, Write, Save, Clear and Refresh.
#define VALUES_DIALOG_HANDLERS(readId, writeId, saveId)        \
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)                 \
  MESSAGE_HANDLER(WM_DESTROY, onDestroy)                       \
  MESSAGE_HANDLER(WM_BOARD_BUSY_CHANGED, onBusyChanged)        \
  COMMAND_ID_HANDLER(readId, onRead)                           \
  COMMAND_ID_HANDLER(writeId, onWrite)                         \
  COMMAND_ID_HANDLER(saveId, onSave)                           \
  COMMAND_ID_HANDLER(trellan::IDC_CLEAR_FIELDS, onClearFields) \
  COMMAND_ID_HANDLER(trellan::IDC_REFRESH_FIELDS, onRefreshFields)

class CValuesDialog : public CBoardDialog {
 public:
  CValuesDialog(IBoardDialogOwner* owner, const ValuesDialogSpec& spec);

  // The cache by table row; a row outside the table is ignored (set) or
  // unknown (get).
  void setCachedRow(int row, std::int64_t value);
  int getCachedRow(int row) const;
  void clearCache();
  void refreshFields();

  // Tells both workers to stop (the port window's close, a cancelling close).
  void cancelWorkers();

  static void readWorker(ValuesJob job);
  static void writeWorker(ValuesJob job);

  LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT onBusyChanged(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT onRead(WORD, WORD, HWND, BOOL& handled);
  LRESULT onWrite(WORD, WORD, HWND, BOOL& handled);
  LRESULT onSave(WORD, WORD, HWND, BOOL& handled);
  LRESULT onClearFields(WORD, WORD, HWND, BOOL& handled);
  LRESULT onRefreshFields(WORD, WORD, HWND, BOOL& handled);
  // A close that stops both workers before it destroys the window.
  LRESULT onCloseCancelling(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT onCloseCommandCancelling(WORD, WORD, HWND, BOOL& handled);

 protected:
  const ValuesDialogSpec& valuesSpec() const { return m_spec; }
  int unknown() const { return m_spec.unknown; }
  // Started when the window opens, after the node field is filled and
  // before the fields show the cache.
  virtual void startReaders() {}

 private:
  std::optional<int> nodeIdFor(int maxChars, bool withBoxes);
  // nodeIdFor's withBoxes, by name.
  static constexpr bool kWithBoxes = true;
  // A click on Read or Write: cancels the running operation of its kind,
  // or gives the node to start one for (nothing without owner or node).
  std::optional<int> nodeToStart(CBusyState& state);
  void closeCancelling();
  void applyBusyControls();
  // GUI thread: every writable row's value as the window shows it.
  ShownValues shownValues() const;

  const ValuesDialogSpec& m_spec;
  CBusyState m_read;
  CBusyState m_write;
  std::vector<std::atomic<int>> m_cache;
};
