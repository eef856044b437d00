// CEepromValuesDlg, "Values held in EEPROM" (template 115): reads and writes
// 22 parameters of a board, one table row each, on cancellable workers, and
// asks the board to store all its parameters. Its close only destroys the
// window: a running worker goes on to its end.
#pragma once

#include "gui_tool/board/values_dialog.h"

class CEepromValuesDlg : public CValuesDialog {
 public:
  enum { IDD = trellan::IDD_EEPROM_VALUES };
  explicit CEepromValuesDlg(IBoardDialogOwner* owner);

  BEGIN_MSG_MAP(CEepromValuesDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
  MESSAGE_HANDLER(WM_DESTROY, onDestroy)
  MESSAGE_HANDLER(WM_CLOSE, onClose)
  MESSAGE_HANDLER(WM_BOARD_BUSY_CHANGED, onBusyChanged)
  COMMAND_ID_HANDLER(trellan::IDC_CLOSE, onCloseCommand)
  COMMAND_ID_HANDLER(trellan::IDC_EEPROM_READ, onRead)
  COMMAND_ID_HANDLER(trellan::IDC_EEPROM_WRITE, onWrite)
  COMMAND_ID_HANDLER(trellan::IDC_EEPROM_SAVE, onSave)
  COMMAND_ID_HANDLER(trellan::IDC_CLEAR_FIELDS, onClearFields)
  COMMAND_ID_HANDLER(trellan::IDC_REFRESH_FIELDS, onRefreshFields)
  END_MSG_MAP()

  void setCached(int value, int row) { setCachedRow(row, value); }
  int getCached(int row) const { return getCachedRow(row); }
};
