// "About Trellan+": the tool's version and build number. GUI thread.
#pragma once

#include "gui_tool/app/port_dialog_owner.h"
#include "gui_tool/common/child_dialog.h"
#include "gui_tool/resources/resource_ids.h"

// A child dialog of a port-dialog owner. OK and WM_CLOSE go to the inherited close handlers; only
// the dialog's opening is handled here.
class CAboutDlg : public CChildDialog<CAboutDlg, IPortDialogOwner> {
 public:
  enum { IDD = trellan::IDD_ABOUT };
  using CChildDialog::CChildDialog;

  BEGIN_MSG_MAP(CAboutDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
  COMMAND_ID_HANDLER(IDOK, onCloseCommand)
  MESSAGE_HANDLER(WM_CLOSE, onClose)
  END_MSG_MAP()

 private:
  // Fills the version and build fields; returns 0.
  LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL&);
};
