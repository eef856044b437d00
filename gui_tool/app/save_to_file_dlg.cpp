/*
 * A small dialog for the port window's log file. It shows the owner's current log file name and
 * logging state when it opens. Apply and OK hand the field and check box back through the owner's
 * setLogFile. Browse only fills the name field; nothing changes until Apply or OK.
 */
#include "gui_tool/app/save_to_file_dlg.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "gui_tool/common/user_files.h"

using namespace trellan;

namespace {

// Shown in the name field when no log file is set; onApply reads it back as an empty name.
constexpr const char kNoneSelected[] = "<None selected>";

}  // namespace

// Tries a non-empty HOME first, then the password database entry for the current user, and falls
// back to the root folder when neither gives a folder.
std::string CSaveToFileDlg::initialFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return home;
  }
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

LRESULT CSaveToFileDlg::onInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  const std::string& name = m_owner->logFileName();
  setFieldText(m_hWnd, IDC_LOG_FILE_NAME, name.empty() ? kNoneSelected : name);
  CheckDlgButton(m_hWnd, IDC_SAVE_TO_FILE, m_owner->logging() ? BST_CHECKED : BST_UNCHECKED);
  return 0;
}

// The result of setLogFile is not checked here, so a file that fails to open leaves the dialog
// unchanged.
LRESULT CSaveToFileDlg::onApply(WORD, WORD, HWND, BOOL&) {
  std::string name = fieldText(m_hWnd, IDC_LOG_FILE_NAME, kMaxPathChars);
  if (name == kNoneSelected) {
    name.clear();
  }
  const bool enable = IsDlgButtonChecked(m_hWnd, IDC_SAVE_TO_FILE) == BST_CHECKED;
  m_owner->setLogFile(enable, name);
  return 0;
}

// Applies first and then closes, whether or not the apply took effect.
LRESULT CSaveToFileDlg::onOk(WORD code, WORD id, HWND control, BOOL& handled) {
  onApply(code, id, control, handled);
  DestroyWindow();
  return 0;
}

LRESULT CSaveToFileDlg::onBrowse(WORD, WORD, HWND, BOOL&) {
  // Pairs of display text and pattern, each ended by a null, with the literal's own null ending
  // the list.
  static constexpr char kFilter[] = "Text Files (.txt)\0*.txt\0Log Files (.log)\0*.log\0";
  char file[kMaxPathChars + 1] = "";
  const std::string folder = initialFolder();
  OPENFILENAMEA info{};
  info.lStructSize = sizeof info;
  info.hwndOwner = m_hWnd;
  info.lpstrFilter = kFilter;
  info.nFilterIndex = 1;
  info.lpstrFile = file;
  // The buffer holds kMaxPathChars plus one for the terminating null.
  info.nMaxFile = sizeof file;
  info.lpstrInitialDir = folder.c_str();
  info.lpstrTitle = "Select log file";
  info.Flags = OFN_HIDEREADONLY;
  if (askUserFileName(info, FileDialog::Save)) {
    setFieldText(m_hWnd, IDC_LOG_FILE_NAME, file);
  }
  return 0;
}
