// CPortDlg, the port window: one per open port. It holds the port, shows
// its traffic and node list, carries the menu of every command on the port
// and the expert lock; its message log, its timed SYNC and its child
// dialogs are parts of their own.
//
// Threads: everything runs on the GUI thread except the view operations
// appendLine and refreshNodeList, which any thread calls and which never
// wait for the GUI thread (they queue to m_lines, which posts one message
// or leaves the lines to its timer).
// The timed-SYNC thread and the child dialogs' workers send through m_port.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "gui_tool/app/app_messages.h"
#include "gui_tool/app/line_hand_over.h"
#include "gui_tool/app/message_log.h"
#include "gui_tool/app/port_child_dialogs.h"
#include "gui_tool/app/port_dialog_owner.h"
#include "gui_tool/app/timed_sync.h"
#include "gui_tool/board/board_owner.h"
#include "gui_tool/board/board_workers.h"
#include "gui_tool/port/canopen_port.h"
#include "gui_tool/port/port_view.h"
#include "gui_tool/resources/resource_ids.h"
#include "platform/atl/atl_dialog.h"

class CInterfaceSelectDlg;

// The message that hands queued lines to the GUI thread (wParam, lParam 0).
constexpr UINT WM_PORT_LINES = WM_APP + 2;
// The timer that takes queued lines while they keep coming.
constexpr UINT_PTR kLineTimerId = 1;

class CPortDlg : public CDialogImpl<CPortDlg>,
                 public IPortView,
                 public IBoardDialogOwner,
                 public IPortDialogOwner {
 public:
  enum { IDD = trellan::IDD_PORT };

  CPortDlg(CInterfaceSelectDlg* owner, const char* portName);
  ~CPortDlg() override;

  BEGIN_MSG_MAP(CPortDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
  MESSAGE_HANDLER(WM_CLOSE, onCloseMessage)
  MESSAGE_HANDLER(WM_EXPERT_TOGGLE, onExpertToggle)
  MESSAGE_HANDLER(WM_PORT_LINES, onPortLines)
  MESSAGE_HANDLER(WM_TIMER, onTimer)
  COMMAND_ID_HANDLER(trellan::IDC_CLOSE, onClosePort)
  COMMAND_ID_HANDLER(trellan::ID_CLOSE_PORT, onClosePort)
  COMMAND_HANDLER(trellan::IDC_DISPLAY_FORMAT, CBN_SELCHANGE, onDisplayFormat)
  COMMAND_ID_HANDLER(trellan::ID_INITIALISE, onInitialise)
  COMMAND_RANGE_HANDLER(trellan::ID_BITRATE_50K, trellan::ID_BITRATE_500K, onSetBitrate)
  COMMAND_ID_HANDLER(trellan::ID_SHOW_INCOMING, onShowDirection)
  COMMAND_ID_HANDLER(trellan::ID_SHOW_OUTGOING, onShowDirection)
  COMMAND_ID_HANDLER(trellan::ID_SHOW_DATE, onShowDate)
  COMMAND_ID_HANDLER(trellan::ID_CLEAR_MESSAGES, onClearMessages)
  COMMAND_ID_HANDLER(trellan::ID_SCAN, onScan)
  COMMAND_ID_HANDLER(trellan::ID_SEND_SYNC, onSendSync)
  COMMAND_ID_HANDLER(trellan::ID_TIMED_SYNC_ACTIVE, onTimedSyncActive)
  COMMAND_RANGE_HANDLER(trellan::ID_BUS_START, trellan::ID_BUS_RESET, onNmt)
  COMMAND_RANGE_HANDLER(trellan::ID_NODE_START, trellan::ID_NODE_PRE_OPERATIONAL, onNmt)
  COMMAND_ID_HANDLER(trellan::ID_NODE_RESET_COMMUNICATION, onNmt)
  COMMAND_ID_HANDLER(trellan::ID_NODEGUARD, onNodeguard)
  COMMAND_ID_HANDLER(trellan::ID_RTR_PDO2, onRtrPdo2)
  COMMAND_ID_HANDLER(trellan::ID_RTR_PDO3, onRtrPdo3)
  // The commands that open a child dialog (port_child_dialogs.cpp).
  MESSAGE_HANDLER(WM_COMMAND, onChildCommand)
  END_MSG_MAP()

  // Creates the server and opens the bus; once, right after the window was
  // created and before it is shown. False when either fails.
  bool openBus(InterfaceType type, const char* portName, const char* bitrate);
  // The first part of closing: view detached, timed SYNC joined, child
  // dialogs' workers ended, server released.
  void closeBus();
  // The program ends (GUI thread): nothing of this port is shown or sent
  // any more. The view goes, the timed SYNC stops, the workers are told to
  // stop, the port's transfers fail from now on (one waiting for its reply
  // stops waiting), the workers' boxes end and the window goes with its
  // child dialogs' windows. It does not wait: closeBus, run after the
  // message loop, waits for the workers, which end within moments.
  void stopForExit();

  // IPortView (selectedNodeId also for IPortDialogOwner). appendLine and
  // refreshNodeList: any thread, never waiting for the GUI thread.
  // selectedNodeId: GUI thread.
  void appendLine(const char* text, LineKind kind) override;
  void refreshNodeList() override;
  int selectedNodeId() override;
  void clearLines();

  const std::string& portName() const { return m_portName; }

  // IPortDialogOwner: what the small dialogs take from their port window
  // (GUI thread).
  CCanopenPort& port() override { return m_port; }
  void enableExpertMode() override;
  const std::string& logFileName() const override { return m_log.fileName(); }
  bool logging() const override { return m_log.logging(); }
  bool setLogFile(bool enable, const std::string& name) override;
  int syncInterval() const override { return m_timedSync.interval(); }
  int setSyncInterval(int seconds) override;
  void restartTimedSync() override;

  void disableExpertMode();
  void setTimedSyncActive(bool active);

  // IBoardDialogOwner: what the board dialogs take from their port window.
  CCanopenPort& boardPort() override { return m_port; }
  int boardSelectedNodeId() override { return selectedNodeId(); }
  HWND boardOwnerWindow() override { return m_hWnd; }
  CBoardWorkers& boardWorkers() override { return m_children.workers(); }

 private:
  // The flags that the port's threads read are atomic.
  std::atomic<std::uint8_t> m_showIncoming{1};
  std::atomic<std::uint8_t> m_showOutgoing{1};
  bool m_expertLocked = true;
  std::string m_portName;
  CInterfaceSelectDlg* m_owner;

  // The parts, declared in the order that makes their destruction right;
  // the destructor ends them in the same order explicitly. The line queue
  // outlives everything that makes lines. Of the rest, last to first: the
  // timed SYNC stops, the child dialogs go once their workers have ended,
  // the log closes, and the port goes with its server. closeBus is the
  // first half of it: view, timed SYNC, workers, server.
  // m_lines' target, this window, is set before the view is.
  trellan::LineHandOver m_lines{WM_PORT_LINES, kLineTimerId};
  CCanopenPort m_port;
  trellan::MessageLog m_log;
  trellan::PortChildDialogs m_children{*this, *this};
  trellan::TimedSync m_timedSync{[this] { m_port.sendSync(); }};

  LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT onCloseMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT onExpertToggle(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT onPortLines(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT onTimer(UINT, WPARAM id, LPARAM, BOOL& handled);
  LRESULT onClosePort(WORD, WORD, HWND, BOOL&);
  LRESULT onDisplayFormat(WORD, WORD, HWND, BOOL&);
  LRESULT onInitialise(WORD, WORD, HWND, BOOL&);
  LRESULT onSetBitrate(WORD, WORD id, HWND, BOOL&);
  LRESULT onShowDirection(WORD, WORD id, HWND, BOOL&);
  LRESULT onShowDate(WORD, WORD, HWND, BOOL&);
  LRESULT onClearMessages(WORD, WORD, HWND, BOOL&);
  LRESULT onScan(WORD, WORD, HWND, BOOL&);
  LRESULT onSendSync(WORD, WORD, HWND, BOOL&);
  LRESULT onTimedSyncActive(WORD, WORD, HWND, BOOL&);
  LRESULT onNmt(WORD, WORD id, HWND, BOOL&);
  LRESULT onNodeguard(WORD, WORD, HWND, BOOL&);
  LRESULT onRtrPdo2(WORD, WORD, HWND, BOOL&);
  LRESULT onRtrPdo3(WORD, WORD, HWND, BOOL&);
  LRESULT onChildCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);

  void openChild(trellan::PortChild which);
  void showInvalidNode();
  void showQueued();
  void showLines(const std::vector<std::string>& lines);
  void showNodes(const std::vector<std::string>& nodes, const std::string& count);
  void setMenuState(UINT command, UINT state);
  void setMenuCheck(UINT command, bool checked);
};
