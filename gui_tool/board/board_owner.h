// What a board dialog needs of the port window that made it: the port for
// its transfers, the node chosen in the port window, the window that owns
// the dialog's window, and the worker count that the port window waits on
// when it closes. CPortDlg implements it.
#pragma once

#include "gui_tool/board/board_workers.h"
#include "platform/ui/winuser.h"

class CCanopenPort;

class IBoardDialogOwner {
 public:
  virtual CCanopenPort& boardPort() = 0;
  // The node chosen in the port window, -1 when none; GUI thread only.
  virtual int boardSelectedNodeId() = 0;
  virtual HWND boardOwnerWindow() = 0;
  virtual CBoardWorkers& boardWorkers() = 0;

 protected:
  ~IBoardDialogOwner() = default;
};
