// CEepromValuesDlg, "Values held in EEPROM" (template 115): reads and writes
// 22 parameters of a board, one table row each, on cancellable workers, and
// asks the board to store all its parameters. Its close only destroys the
// window: a running worker goes on to its end.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "gui_tool/board/board_dialog.h"
#include "gui_tool/board/busy_state.h"
#include "gui_tool/board/channel_values_dlg.h"

struct EepromEntry {
  std::uint16_t index;
  std::uint8_t subIndex;
  int controlId;
  int bits;  // 1: a check box; 8, 16 (32): a decimal field of that width
  int readOnly;
};

constexpr int kEepromRows = 22;
extern const std::array<EepromEntry, kEepromRows> kEepromTable;

// A row's value as the window showed it: nothing for an empty field.
using EepromShown = std::array<std::optional<std::int64_t>, kEepromRows>;

struct EepromJob {
  int nodeId;
  std::shared_ptr<CCancelSignal> cancelEvent;
  class CEepromValuesDlg* dialog;
  CCanopenPort* port;
  // Write only: the values taken from the window when the Write was
  // confirmed. The worker never reads the controls, which may be gone.
  EepromShown shown;
};

class CEepromValuesDlg : public CBoardDialog {
 public:
  enum { IDD = trellan::IDD_EEPROM_VALUES };
  explicit CEepromValuesDlg(IBoardDialogOwner* owner);

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                            LRESULT& result, DWORD mapId = 0) override;

  void setCached(int value, int row);
  int getCached(int row) const;
  void clearCache();
  void refreshFields();
  void cancelWorkers();

  static void readWorker(EepromJob job);
  static void writeWorker(EepromJob job);

 private:
  std::optional<int> nodeIdOrBox(int maxChars);
  void onRead();
  void onWrite();
  void onSave();
  void applyBusyControls();
  // GUI thread: every writable row's value as the window shows it.
  EepromShown shownValues() const;

  CBusyState m_read;
  CBusyState m_write;
  std::array<std::atomic<int>, kEepromRows> m_values;
};
