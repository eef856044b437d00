// CPortDlg, the port window: one per open port. It holds the port, shows
// its traffic and node list, carries the menu of every command on the port,
// the message log file, timed SYNC and the expert lock, and owns the child
// dialogs it opens.
//
// Threads: everything runs on the GUI thread except the view operations
// appendLine and refreshNodeList, which any thread calls and which never
// wait for the GUI thread (they queue to m_lines, which posts one message
// or leaves the lines to its timer).
// The timed-SYNC thread and the child dialogs' workers (all started on
// m_workers) send through m_port.
// Closing (closeBus) detaches the view, joins the timed-SYNC thread, ends
// the workers and then releases the server, in this order.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gui_tool/app/app_messages.h"
#include "gui_tool/app/line_hand_over.h"
#include "gui_tool/app/port_dialog_owner.h"
#include "gui_tool/board/board_owner.h"
#include "gui_tool/board/board_workers.h"
#include "gui_tool/port/canopen_port.h"
#include "gui_tool/port/port_view.h"
#include "gui_tool/resources/resource_ids.h"
#include "platform/atl/atl_dialog.h"

class CInterfaceSelectDlg;
class CAboutDlg;
class CCalibrationDlg;
class CConfigurationDlg;
class CDeltaValuesDlg;
class CEepromValuesDlg;
class CPasswordDlg;
class CSaveToFileDlg;
class CSdoClientDlg;
class CSyncIntervalDlg;
class CWindowLimitsDlg;
class CWritePdoDlg;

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
  COMMAND_ID_HANDLER(trellan::ID_SAVE_TO_FILE, onSaveToFile)
  COMMAND_ID_HANDLER(trellan::ID_CLEAR_MESSAGES, onClearMessages)
  COMMAND_ID_HANDLER(trellan::ID_SCAN, onScan)
  COMMAND_ID_HANDLER(trellan::ID_SEND_SYNC, onSendSync)
  COMMAND_ID_HANDLER(trellan::ID_TIMED_SYNC_ACTIVE, onTimedSyncActive)
  COMMAND_ID_HANDLER(trellan::ID_SET_SYNC_INTERVAL, onSetSyncInterval)
  COMMAND_RANGE_HANDLER(trellan::ID_BUS_START, trellan::ID_BUS_RESET, onNmt)
  COMMAND_RANGE_HANDLER(trellan::ID_NODE_START, trellan::ID_NODE_PRE_OPERATIONAL, onNmt)
  COMMAND_ID_HANDLER(trellan::ID_NODE_RESET_COMMUNICATION, onNmt)
  COMMAND_ID_HANDLER(trellan::ID_NODEGUARD, onNodeguard)
  COMMAND_ID_HANDLER(trellan::ID_SDO_CLIENT, onSdoClient)
  COMMAND_ID_HANDLER(trellan::ID_WRITE_PDO, onWritePdo)
  COMMAND_ID_HANDLER(trellan::ID_RTR_PDO2, onRtrPdo2)
  COMMAND_ID_HANDLER(trellan::ID_RTR_PDO3, onRtrPdo3)
  COMMAND_ID_HANDLER(trellan::ID_CONFIGURE, onConfigure)
  COMMAND_ID_HANDLER(trellan::ID_DELTA_VALUES, onDeltaValues)
  COMMAND_ID_HANDLER(trellan::ID_WINDOW_VALUES, onWindowValues)
  COMMAND_ID_HANDLER(trellan::ID_EEPROM_VALUES, onEepromValues)
  COMMAND_ID_HANDLER(trellan::ID_CALIBRATION, onCalibration)
  COMMAND_ID_HANDLER(trellan::ID_ABOUT, onAbout)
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
  const std::string& logFileName() const override { return m_logFileName; }
  bool logging() const override { return m_logging; }
  bool setLogFile(bool enable, const std::string& name) override;
  int syncInterval() const override { return m_syncInterval; }
  int setSyncInterval(int seconds) override;
  void restartTimedSync() override;

  void disableExpertMode();
  void setTimedSyncActive(bool active);

  // IBoardDialogOwner: what the board dialogs take from their port window.
  CCanopenPort& boardPort() override { return m_port; }
  int boardSelectedNodeId() override { return selectedNodeId(); }
  HWND boardOwnerWindow() override { return m_hWnd; }
  CBoardWorkers& boardWorkers() override { return m_workers; }

 private:
  // The window's state; the flags that the port's threads read are atomic.
  std::atomic<std::uint8_t> m_showIncoming{1};
  std::atomic<std::uint8_t> m_showOutgoing{1};
  bool m_logging = false;
  bool m_timedSyncActive = false;
  bool m_expertLocked = true;
  int m_syncInterval = 0;
  std::string m_portName;
  std::string m_logFileName;
  std::thread m_syncThread;
  HANDLE m_syncStopEvent;
  std::FILE* m_logFile = nullptr;
  CCanopenPort m_port;
  CInterfaceSelectDlg* m_owner;
  std::unique_ptr<CAboutDlg> m_aboutDlg;
  std::unique_ptr<CConfigurationDlg> m_configurationDlg;
  std::unique_ptr<CCalibrationDlg> m_calibrationDlg;
  std::unique_ptr<CDeltaValuesDlg> m_deltaValuesDlg;
  std::unique_ptr<CEepromValuesDlg> m_eepromValuesDlg;
  std::unique_ptr<CPasswordDlg> m_passwordDlg;
  std::unique_ptr<CWritePdoDlg> m_writePdoDlg;
  std::unique_ptr<CSdoClientDlg> m_sdoClientDlg;
  std::unique_ptr<CSaveToFileDlg> m_saveToFileDlg;
  std::unique_ptr<CSyncIntervalDlg> m_syncIntervalDlg;
  std::unique_ptr<CWindowLimitsDlg> m_windowLimitsDlg;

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
  LRESULT onSaveToFile(WORD, WORD, HWND, BOOL&);
  LRESULT onClearMessages(WORD, WORD, HWND, BOOL&);
  LRESULT onScan(WORD, WORD, HWND, BOOL&);
  LRESULT onSendSync(WORD, WORD, HWND, BOOL&);
  LRESULT onTimedSyncActive(WORD, WORD, HWND, BOOL&);
  LRESULT onSetSyncInterval(WORD, WORD, HWND, BOOL&);
  LRESULT onNmt(WORD, WORD id, HWND, BOOL&);
  LRESULT onNodeguard(WORD, WORD, HWND, BOOL&);
  LRESULT onSdoClient(WORD, WORD, HWND, BOOL&);
  LRESULT onWritePdo(WORD, WORD, HWND, BOOL&);
  LRESULT onRtrPdo2(WORD, WORD, HWND, BOOL&);
  LRESULT onRtrPdo3(WORD, WORD, HWND, BOOL&);
  LRESULT onConfigure(WORD, WORD, HWND, BOOL&);
  LRESULT onDeltaValues(WORD, WORD, HWND, BOOL&);
  LRESULT onWindowValues(WORD, WORD, HWND, BOOL&);
  LRESULT onEepromValues(WORD, WORD, HWND, BOOL&);
  LRESULT onCalibration(WORD, WORD, HWND, BOOL&);
  LRESULT onAbout(WORD, WORD, HWND, BOOL&);

  // The child-dialog steps: object on first use, window when it has none,
  // then shown.
  template <class Dialog>
  void openChild(std::unique_ptr<Dialog>& member);
  template <class Dialog>
  void showChild(Dialog& dialog);
  // Frees every child dialog, destroying its window first.
  void freeChildren();
  // Tells the workers of the child dialogs that can be cancelled to stop.
  void cancelChildWorkers();
  // cancelChildWorkers, then waits until no worker of any child dialog runs.
  void endChildWorkers();

  void stopTimedSyncThread();
  static void timedSyncThread(CPortDlg* window);
  void showInvalidNode();
  void showQueued();
  void showLines(const std::vector<std::string>& lines);
  void logLines(const std::vector<std::string>& lines);
  void showNodes(const std::vector<std::string>& nodes, const std::string& count);
  void setMenuState(UINT command, UINT state);
  void setMenuCheck(UINT command, bool checked);
  void closeLogFile();

  // Its target, this window, is set before the view is.
  trellan::LineHandOver m_lines{WM_PORT_LINES, kLineTimerId};
  // Every worker that a child dialog starts runs here; closing waits for it.
  CBoardWorkers m_workers;
};

template <class Dialog>
void CPortDlg::openChild(std::unique_ptr<Dialog>& member) {
  if (!member) {
    member = std::make_unique<Dialog>(this);
  }
  showChild(*member);
}

template <class Dialog>
void CPortDlg::showChild(Dialog& dialog) {
  if (!dialog.IsWindow()) {
    dialog.Create(m_hWnd, Dialog::IDD);
  }
  dialog.ShowWindow(SW_SHOW);
}
