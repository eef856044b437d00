// "Enter password...": releases the port window's expert lock when the
// expert password is typed. GUI thread.
#pragma once

#include "gui_tool/app/port_dialog_owner.h"
#include "gui_tool/common/child_dialog.h"
#include "gui_tool/resources/resource_ids.h"

class CPasswordDlg : public CChildDialog<CPasswordDlg, IPortDialogOwner> {
 public:
  enum { IDD = trellan::IDD_PASSWORD };
  using CChildDialog::CChildDialog;

  BEGIN_MSG_MAP(CPasswordDlg)
  COMMAND_ID_HANDLER(IDOK, onOk)
  COMMAND_ID_HANDLER(IDCANCEL, onCloseCommand)
  MESSAGE_HANDLER(WM_CLOSE, onClose)
  END_MSG_MAP()

 private:
  LRESULT onOk(WORD, WORD, HWND, BOOL&);
};
