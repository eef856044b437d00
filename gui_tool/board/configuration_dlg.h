// CConfigurationDlg, "DAXO Configuration" (template 107): reads and writes
// the board's four ADC settings on workers, shows its firmware version and
// serial number, and stores or restores a parameter group on the GUI thread.
#pragma once

#include "gui_tool/board/board_dialog.h"

class CCanopenPort;

// What a Read hands its worker: the node, the port and the window handles of
// the controls it fills (those of the window at the click; a closed window's
// handles are dead and their updates do nothing).
struct ConfigReadJob {
  int nodeId;
  CCanopenPort* port;
  HWND rateCombo, rangeCombo, modeCombo, channelCombo;
  HWND versionText, serialText;
  HWND deltaRadio, limitsRadio;
};

// What a Write hands its worker: the list positions, -1 where none is selected.
struct ConfigWriteJob {
  int nodeId;
  CCanopenPort* port;
  int rate, range, mode, channels;
};

class CConfigurationDlg : public CBoardDialog {
 public:
  enum { IDD = trellan::IDD_CONFIGURATION };
  explicit CConfigurationDlg(IBoardDialogOwner* owner) : CBoardDialog(owner) {}

  BEGIN_MSG_MAP(CConfigurationDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
  MESSAGE_HANDLER(WM_DESTROY, onDestroy)
  COMMAND_ID_HANDLER(trellan::IDC_CONFIG_READ, onRead)
  COMMAND_ID_HANDLER(trellan::IDC_CONFIG_WRITE, onWrite)
  COMMAND_ID_HANDLER(trellan::IDC_INVALIDATE, onInvalidate)
  COMMAND_ID_HANDLER(trellan::IDC_CONFIG_SAVE, onSave)
  COMMAND_HANDLER(trellan::IDC_NODE_ID, EN_CHANGE, onNodeIdChanged)
  COMMAND_ID_HANDLER(trellan::IDC_CLOSE, onCloseCommand)
  MESSAGE_HANDLER(WM_CLOSE, onClose)
  END_MSG_MAP()

  LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT onRead(WORD, WORD, HWND, BOOL& handled);
  LRESULT onWrite(WORD, WORD, HWND, BOOL& handled);
  LRESULT onInvalidate(WORD, WORD, HWND, BOOL& handled);
  LRESULT onSave(WORD, WORD, HWND, BOOL& handled);
  LRESULT onNodeIdChanged(WORD, WORD, HWND, BOOL& handled);

  static void readWorker(ConfigReadJob job);
  static void writeWorker(ConfigWriteJob job);

 private:
  // The node id of the node field with its two boxes; nothing when the
  // action stops.
  std::optional<int> nodeIdOrBox();
};
