// The port window's life: construction, window creation, opening the bus,
// closing in its fixed order, the child dialogs and the expert lock.
#include "gui_tool/app/port_dlg.h"

#include "gui_tool/app/interface_select_dlg.h"

using namespace trellan;

// A null port name becomes empty. m_owner may be null, which onClosePort handles by destroying the
// window itself.
CPortDlg::CPortDlg(CInterfaceSelectDlg* owner, const char* portName)
    : m_portName(portName != nullptr ? portName : ""), m_owner(owner) {}

// Normally closeBus has run; a window whose opening failed comes here with
// its view still set, so the view goes first here too. The parts end in the
// order of their declaration, last to first, and the window after them.
CPortDlg::~CPortDlg() {
  m_port.m_view = nullptr;
  m_timedSync.stop();
  m_children.close();
  m_log.close();
  m_port.closeServer();
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) {
    DestroyWindow();
  }
}

LRESULT CPortDlg::onInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  SetWindowTextA(m_hWnd, ("CAN Port Interface " + m_portName).c_str());
  // Formats are added in their numeric order, so a combo index equals the format value. The
  // CB_SETCURSEL and the selection handler depend on this.
  for (int format = DISPLAY_CAN_LAYER2; format <= DISPLAY_DAXO; ++format) {
    SendDlgItemMessageA(m_hWnd, IDC_DISPLAY_FORMAT, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(CCanopenPort::displayFormatName(format)));
  }
  SendDlgItemMessageA(m_hWnd, IDC_DISPLAY_FORMAT, CB_SETCURSEL,
                      static_cast<WPARAM>(m_port.m_displayFormat.load()), 0);
  setMenuCheck(ID_SHOW_INCOMING, m_showIncoming != 0);
  setMenuCheck(ID_SHOW_OUTGOING, m_showOutgoing != 0);
  setMenuCheck(ID_SHOW_DATE, m_port.m_showDate);
  setTimedSyncActive(m_timedSync.active());
  setSyncInterval(m_timedSync.interval());
  m_lines.setTarget(m_hWnd);
  // The view is set only after m_lines has its target, so lines from the port's threads always
  // have a window to go to.
  m_port.m_view = this;
  refreshNodeList();
  return 0;
}

bool CPortDlg::openBus(InterfaceType type, const char* portName, const char* bitrate) {
  // Bad arguments fail without a message box.
  if (type == NO_INTERFACE || portName == nullptr || bitrate == nullptr) {
    return false;
  }
  const OpenResult result = m_port.openServer(type);
  if (result != OPEN_SUCCESS) {
    MessageBoxA(m_hWnd, CCanPort::openResultText(result), "Creation Failure", MB_OK);
    return false;
  }
  // Failure here returns false without a message box of its own.
  if (!m_port.initialiseBus(portName, bitrate).ok()) {
    return false;
  }
  static constexpr struct {
    const char* rate;
    UINT command;
  } kRates[] = {{"50000", ID_BITRATE_50K},
                {"125000", ID_BITRATE_125K},
                {"250000", ID_BITRATE_250K},
                {"500000", ID_BITRATE_500K}};
  // Only an exact text match checks a bitrate item; any other rate leaves all four unchecked.
  for (const auto& entry : kRates) {
    if (std::string(bitrate) == entry.rate) {
      setMenuCheck(entry.command, true);
    }
  }
  return true;
}

void CPortDlg::closeBus() {
  // The view is detached first so no new lines are queued. The timed SYNC thread and the workers
  // are stopped before the server they send through is released.
  m_port.m_view = nullptr;
  m_timedSync.stop();
  m_children.endWorkers();
  m_port.closeServer();
}

void CPortDlg::stopForExit() {
  m_port.m_view = nullptr;
  m_timedSync.stop();
  // This only asks the workers to stop. Their joining is left to closeBus.
  m_children.cancelWorkers();
  m_port.stopTransfers();
  m_children.workers().endWorkerBoxes();
  if (IsWindow()) {
    DestroyWindow();
  }
}

LRESULT CPortDlg::onCloseMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  return onClosePort(0, 0, nullptr, handled);
}

LRESULT CPortDlg::onClosePort(WORD, WORD, HWND, BOOL&) {
  // A window without an owner closes itself.
  if (m_owner == nullptr) {
    DestroyWindow();
    return 0;
  }
  // Posts rather than sends, so the owner closes this window later from its own loop. The name
  // pointer refers to m_portName and lives as long as this object.
  PostMessageA(m_owner->m_hWnd, WM_PORT_CLOSE_REQUEST, 1,
               reinterpret_cast<LPARAM>(m_portName.c_str()));
  return 0;
}

void CPortDlg::openChild(PortChild which) {
  m_children.open(which, m_hWnd);
}

LRESULT CPortDlg::onChildCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // This handler receives every WM_COMMAND not matched above. Ids that open no child are passed on
  // unhandled.
  const auto child = childOpenedBy(LOWORD(wParam));
  if (!child) {
    handled = FALSE;
    return 0;
  }
  openChild(*child);
  return 0;
}

LRESULT CPortDlg::onExpertToggle(UINT, WPARAM, LPARAM, BOOL&) {
  // When locked, this opens the password dialog, which unlocks through enableExpertMode. When
  // unlocked, the same command locks again.
  if (m_expertLocked) {
    openChild(PortChild::Password);
  } else {
    disableExpertMode();
  }
  return 0;
}

void CPortDlg::enableExpertMode() {
  // An early return keeps a repeated unlock from touching the menu.
  if (!m_expertLocked) {
    return;
  }
  setMenuState(ID_CALIBRATION, MFS_ENABLED);
  m_expertLocked = false;
}

void CPortDlg::disableExpertMode() {
  setMenuState(ID_CALIBRATION, MFS_GRAYED);
  m_expertLocked = true;
}

void CPortDlg::setMenuState(UINT command, UINT state) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STATE;
  info.fState = state;
  // FALSE selects the item by command id, not by position.
  SetMenuItemInfoA(GetMenu(m_hWnd), command, FALSE, &info);
}

void CPortDlg::setMenuCheck(UINT command, bool checked) {
  CheckMenuItem(GetMenu(m_hWnd), command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}
