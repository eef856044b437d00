// The port window's side of its message log and timed SYNC: the setup
// dialogs' calls reach the two parts here, and the "Active" item of the
// "Timed SYNC" menu follows their state.
#include "gui_tool/app/port_dlg.h"

using namespace trellan;

bool CPortDlg::setLogFile(bool enable, const std::string& name) {
  return m_log.configure(enable, name);
}

int CPortDlg::setSyncInterval(int seconds) {
  const int stored = m_timedSync.setInterval(seconds);
  if (stored < 1) {
    setTimedSyncActive(false);
    setMenuState(ID_TIMED_SYNC_ACTIVE, MFS_GRAYED | MFS_UNCHECKED);
  } else {
    setMenuState(ID_TIMED_SYNC_ACTIVE, MFS_ENABLED | (m_timedSync.active() ? MFS_CHECKED : 0));
  }
  return stored;
}

void CPortDlg::setTimedSyncActive(bool active) {
  m_timedSync.setActive(active);
  setMenuState(ID_TIMED_SYNC_ACTIVE, MFS_ENABLED | (active ? MFS_CHECKED : 0));
}

void CPortDlg::restartTimedSync() {
  if (!m_timedSync.restart().ok()) {
    MessageBoxA(m_hWnd, "Could not set timed sync", "Error", MB_OK);
    setSyncInterval(0);
  }
}
