// CInterfaceSelectDlg, the first window: the user picks a card type and a
// port and opens it; the window owns the open port windows, closes a port
// when its window asks, and ends the program. GUI thread only.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "gui_tool/app/app_messages.h"
#include "gui_tool/port/port_types.h"
#include "gui_tool/resources/resource_ids.h"
#include "platform/atl/atl_dialog.h"

class CPortDlg;

class CInterfaceSelectDlg : public CDialogImpl<CInterfaceSelectDlg> {
 public:
  enum { IDD = trellan::IDD_INTERFACE_SELECT };

  CInterfaceSelectDlg() = default;
  // Frees the map only; the port windows end with the program (closeAllPorts).
  ~CInterfaceSelectDlg() override = default;

  BEGIN_MSG_MAP(CInterfaceSelectDlg)
  COMMAND_ID_HANDLER(trellan::IDC_CLOSE, onExit)
  COMMAND_ID_HANDLER(trellan::IDC_OPEN_PORT, onOpenPort)
  COMMAND_HANDLER(trellan::IDC_CARD_LIST, CBN_SELCHANGE, onCardChanged)
  COMMAND_HANDLER(trellan::IDC_PORT_LIST, CBN_SELCHANGE, onPortChanged)
  COMMAND_ID_HANDLER(trellan::ID_EXPERT_HOTKEY, onExpertHotkey)
  COMMAND_ID_HANDLER(trellan::ID_ENTER_KEY, onEnterKey)
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
  MESSAGE_HANDLER(WM_CLOSE, onCloseMessage)
  MESSAGE_HANDLER(WM_PORT_CLOSE_REQUEST, onClosePortRequest)
  END_MSG_MAP()

  // Creates, registers, opens and shows a port window; true when open.
  bool openPort(InterfaceType type, const char* portName);
  // Closes the named port, asking first when `ask` is set.
  void closePort(const std::string& portName, bool ask);
  // At the end of the program: closes every port still open, without asking.
  void closeAllPorts();
  // Frees the port windows closed while a message was handled. The message
  // loop calls it after each message it dispatched itself: a port may be
  // closed from inside a box or file dialog of one of its child dialogs,
  // whose handler is still running then and must find its objects alive.
  void freeClosedPorts();

  std::map<std::string, CPortDlg*> m_ports;

 private:
  LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT onCloseMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT onClosePortRequest(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT onExit(WORD, WORD, HWND, BOOL&);
  LRESULT onOpenPort(WORD, WORD, HWND, BOOL&);
  LRESULT onCardChanged(WORD, WORD, HWND, BOOL&);
  LRESULT onPortChanged(WORD, WORD, HWND, BOOL&);
  LRESULT onExpertHotkey(WORD, WORD, HWND, BOOL&);
  LRESULT onEnterKey(WORD, WORD, HWND, BOOL&);
  void fillPortList();
  void freePort(const std::string& portName);

  // Ports whose close confirmation is open: a further request for one of
  // them is ignored, so a port is never closed twice.
  std::set<std::string> m_confirming;
  // Port windows closed (bus released, window destroyed), not yet freed.
  std::vector<CPortDlg*> m_closed;
};
