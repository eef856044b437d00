#include "gui_tool/app/sync_interval_dlg.h"

#include <climits>

#include "gui_tool/app/timed_sync.h"

#include "gui_tool/common/field_number.h"
#include "gui_tool/common/number_scan.h"

using namespace trellan;

LRESULT CSyncIntervalDlg::onInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  setFieldText(m_hWnd, IDC_SYNC_SECONDS, std::to_string(m_owner->syncInterval()));
  return 0;
}

// A period above the largest one the wait can take is cut to it; the field
// shows the period stored and a box says so.
LRESULT CSyncIntervalDlg::onApply(WORD, WORD, HWND, BOOL&) {
  const long typed = readFieldNumber(fieldText(m_hWnd, IDC_SYNC_SECONDS, 24));
  const int seconds = typed > INT_MAX   ? INT_MAX
                      : typed < INT_MIN ? INT_MIN
                                        : static_cast<int>(typed);
  const int stored = m_owner->setSyncInterval(seconds);
  if (stored != seconds && seconds > 0) {
    setFieldText(m_hWnd, IDC_SYNC_SECONDS, std::to_string(stored));
    const std::string text =
        "The time interval is limited to " + std::to_string(kMaxSyncIntervalS) + " seconds";
    MessageBoxA(m_hWnd, text.c_str(), "Time interval", MB_OK | MB_ICONWARNING);
  }
  m_owner->restartTimedSync();
  return 0;
}

LRESULT CSyncIntervalDlg::onOk(WORD code, WORD id, HWND control, BOOL& handled) {
  onApply(code, id, control, handled);
  DestroyWindow();
  return 0;
}
