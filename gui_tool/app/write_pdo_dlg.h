// "Write PDO": sends one data frame of 0 to 8 bytes to a node, on the
// identifier of one of five PDOs or on a COB-ID the user types. GUI thread.
#pragma once

#include "gui_tool/app/port_dialog_owner.h"
#include "gui_tool/common/child_dialog.h"
#include "gui_tool/resources/resource_ids.h"

class CWritePdoDlg : public CChildDialog<CWritePdoDlg, IPortDialogOwner> {
 public:
  enum { IDD = trellan::IDD_WRITE_PDO };
  using CChildDialog::CChildDialog;

  BEGIN_MSG_MAP(CWritePdoDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
  COMMAND_ID_HANDLER(trellan::IDC_PDO_APPLY, onApply)
  COMMAND_ID_HANDLER(IDOK, onOk)
  COMMAND_RANGE_HANDLER(trellan::IDC_PDO1_TX, trellan::IDC_USER_DEFINED, onSelectionChanged)
  COMMAND_HANDLER(trellan::IDC_DLC, EN_CHANGE, onSelectionChanged)
  COMMAND_HANDLER(trellan::IDC_DLC, EN_UPDATE, clampDlc)
  COMMAND_ID_HANDLER(trellan::IDC_CLOSE, onCloseCommand)
  MESSAGE_HANDLER(WM_CLOSE, onClose)
  END_MSG_MAP()

  // The data fields, in byte order; byte i is labelled IDC_BYTE_LABEL0 + i.
  static constexpr int kDataFields[8] = {trellan::IDC_DATA0,     trellan::IDC_DATA1,
                                         trellan::IDC_DATA2,     trellan::IDC_DATA3,
                                         trellan::IDC_PDO_DATA4, trellan::IDC_PDO_DATA5,
                                         trellan::IDC_PDO_DATA6, trellan::IDC_PDO_DATA7};

 private:
  LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT onApply(WORD, WORD, HWND, BOOL&);
  LRESULT onOk(WORD, WORD, HWND, BOOL&);
  LRESULT onSelectionChanged(WORD, WORD, HWND, BOOL&);
  LRESULT clampDlc(WORD, WORD, HWND, BOOL&);
  void updateFields();
  bool send();
};
