// "Save data to file setup": chooses the port window's log file and
// switches logging. GUI thread.
#pragma once

#include <string>

#include "gui_tool/app/port_dialog_owner.h"
#include "gui_tool/common/child_dialog.h"
#include "gui_tool/resources/resource_ids.h"

class CSaveToFileDlg : public CChildDialog<CSaveToFileDlg, IPortDialogOwner> {
 public:
  enum { IDD = trellan::IDD_SAVE_TO_FILE };
  using CChildDialog::CChildDialog;

  BEGIN_MSG_MAP(CSaveToFileDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
  COMMAND_ID_HANDLER(IDOK, onOk)
  COMMAND_ID_HANDLER(trellan::IDC_APPLY, onApply)
  COMMAND_ID_HANDLER(trellan::IDC_BROWSE, onBrowse)
  COMMAND_ID_HANDLER(IDCANCEL, onCloseCommand)
  MESSAGE_HANDLER(WM_CLOSE, onClose)
  END_MSG_MAP()

  // The folder the Save As dialog starts in: the user's home folder.
  static std::string initialFolder();

 private:
  LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT onOk(WORD, WORD, HWND, BOOL&);
  LRESULT onApply(WORD, WORD, HWND, BOOL&);
  LRESULT onBrowse(WORD, WORD, HWND, BOOL&);
};
