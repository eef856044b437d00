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

  // The shared close: a running worker goes on to its end.
  BEGIN_MSG_MAP(CEepromValuesDlg)
  VALUES_DIALOG_HANDLERS(trellan::IDC_EEPROM_READ, trellan::IDC_EEPROM_WRITE,
                         trellan::IDC_EEPROM_SAVE)
  MESSAGE_HANDLER(WM_CLOSE, onClose)
  COMMAND_ID_HANDLER(trellan::IDC_CLOSE, onCloseCommand)
  END_MSG_MAP()

  void setCached(int value, int row) { setCachedRow(row, value); }
  int getCached(int row) const { return getCachedRow(row); }
};
