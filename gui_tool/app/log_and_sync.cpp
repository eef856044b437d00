// The port window's message log file and timed SYNC. Both are set up on
// the GUI thread; the log is written only there (the line queue brings
// every line to it), and the timed-SYNC thread touches only the port and
// its stop event.
#include <cstdio>
#include <system_error>

#include "gui_tool/app/port_dlg.h"
#include "gui_tool/common/user_files.h"

using namespace trellan;

namespace {

// A run that ended inside a line (killed while writing) leaves the file
// without a line end: the next run's first line starts on a line of its own
// instead of joining the torn one.
void startOnALineOfItsOwn(std::FILE* file) {
  if (std::fseek(file, -1, SEEK_END) != 0) {
    return;  // empty
  }
  const int last = std::fgetc(file);
  std::fseek(file, 0, SEEK_END);
  if (last != EOF && last != '\n') {
    std::fputc('\n', file);
  }
}

}  // namespace

bool CPortDlg::setLogFile(bool enable, const std::string& name) {
  if (!enable) {
    m_logging = false;
    m_logFileName = name;
    closeLogFile();
    return true;
  }
  if (m_logFile != nullptr && !name.empty() && name == m_logFileName) {
    return false;
  }
  m_logging = false;
  m_logFileName = name;
  closeLogFile();
  if (name.empty()) {
    return true;
  }
  // Lines are written on the GUI thread: a pipe or device would hold it.
  m_logFile = openUserFile(name, UserFileMode::kAppend).file;
  if (m_logFile != nullptr) {
    startOnALineOfItsOwn(m_logFile);
  }
  m_logging = m_logFile != nullptr;
  return m_logging;
}

void CPortDlg::closeLogFile() {
  m_logging = false;
  if (m_logFile != nullptr) {
    std::fclose(m_logFile);
    m_logFile = nullptr;
  }
}

int CPortDlg::setSyncInterval(int seconds) {
  m_syncInterval = seconds < 0 ? 0 : seconds > kMaxSyncIntervalS ? kMaxSyncIntervalS : seconds;
  if (m_syncInterval < 1) {
    setTimedSyncActive(false);
    setMenuState(ID_TIMED_SYNC_ACTIVE, MFS_GRAYED | MFS_UNCHECKED);
  } else {
    setMenuState(ID_TIMED_SYNC_ACTIVE, MFS_ENABLED | (m_timedSyncActive ? MFS_CHECKED : 0));
  }
  return m_syncInterval;
}

void CPortDlg::setTimedSyncActive(bool active) {
  m_timedSyncActive = active;
  setMenuState(ID_TIMED_SYNC_ACTIVE, MFS_ENABLED | (active ? MFS_CHECKED : 0));
}

void CPortDlg::stopTimedSyncThread() {
  if (!m_syncThread.joinable()) {
    return;
  }
  SetEvent(m_syncStopEvent);
  m_syncThread.join();
  ResetEvent(m_syncStopEvent);
}

void CPortDlg::restartTimedSync() {
  stopTimedSyncThread();
  if (!m_timedSyncActive || m_syncInterval < 1) {
    return;
  }
  try {
    m_syncThread = std::thread(timedSyncThread, this);
  } catch (const std::system_error&) {
    MessageBoxA(m_hWnd, "Could not set timed sync", "Error", MB_OK);
    setSyncInterval(0);
  }
}

// The first SYNC goes out at once, each further one a full period after the
// previous send; the stop event ends the wait early.
void CPortDlg::timedSyncThread(CPortDlg* window) {
  const HANDLE stop = window->m_syncStopEvent;
  const int period_s = window->m_syncInterval;
  if (stop == nullptr || period_s < 1) {
    return;
  }
  const DWORD wait_ms = static_cast<DWORD>(period_s) * 1000u;
  do {
    window->m_port.sendSync();
  } while (WaitForSingleObject(stop, wait_ms) == WAIT_TIMEOUT);
}
