// "Set Time Interval for SYNC": the timed-SYNC period of the port window.
// GUI thread.
#pragma once

#include "gui_tool/app/port_dialog_owner.h"
#include "gui_tool/common/child_dialog.h"
#include "gui_tool/resources/resource_ids.h"

// Edits the owner's timed-SYNC period.
class CSyncIntervalDlg : public CChildDialog<CSyncIntervalDlg, IPortDialogOwner> {
 public:
  enum { IDD = trellan::IDD_SYNC_INTERVAL };
  using CChildDialog::CChildDialog;

  // OK applies and then destroys the window, Apply leaves it open, and Cancel and the close box go
  // to handlers inherited from CChildDialog.
  BEGIN_MSG_MAP(CSyncIntervalDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
  COMMAND_ID_HANDLER(IDOK, onOk)
  COMMAND_ID_HANDLER(trellan::IDC_APPLY, onApply)
  COMMAND_ID_HANDLER(IDCANCEL, onCloseCommand)
  MESSAGE_HANDLER(WM_CLOSE, onClose)
  END_MSG_MAP()

 private:
  // Fills the seconds field with the period stored now.
  LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT onOk(WORD, WORD, HWND, BOOL&);
  LRESULT onApply(WORD, WORD, HWND, BOOL&);
};
