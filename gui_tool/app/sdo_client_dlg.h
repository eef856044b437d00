// "SDO Client": reads or writes one object of one node by one expedited SDO
// transfer of 1, 2 or 4 bytes. Every value lives in the dialog's fields.
// GUI thread; Read and Write wait there for the reply (up to 2500 ms).
#pragma once

#include "gui_tool/app/port_dialog_owner.h"
#include "gui_tool/common/child_dialog.h"
#include "gui_tool/resources/resource_ids.h"

class CSdoClientDlg : public CChildDialog<CSdoClientDlg, IPortDialogOwner> {
 public:
  enum { IDD = trellan::IDD_SDO_CLIENT };
  using CChildDialog::CChildDialog;

  BEGIN_MSG_MAP(CSdoClientDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
  COMMAND_ID_HANDLER(trellan::IDC_READ, onRead)
  COMMAND_ID_HANDLER(trellan::IDC_WRITE, onWrite)
  COMMAND_RANGE_HANDLER(trellan::IDC_SIZE_8, trellan::IDC_SIZE_32, onSizeChanged)
  COMMAND_ID_HANDLER(trellan::IDC_CLOSE, onCloseCommand)
  MESSAGE_HANDLER(WM_CLOSE, onClose)
  END_MSG_MAP()

 private:
  LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT onRead(WORD, WORD, HWND, BOOL&);
  LRESULT onWrite(WORD, WORD, HWND, BOOL&);
  LRESULT onSizeChanged(WORD, WORD, HWND, BOOL&);
  void updateDataFields();
  // Node id, index and sub-index from the fields; false after a node box.
  bool readAddress(int& node, long& index, long& sub);
};
