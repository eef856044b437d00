/*
 * Shows the chosen file dialog and tells a too-long name apart from a cancel by the extended error
 * code.
 */
#include "gui_tool/common/user_files.h"

namespace trellan {

bool askUserFileName(OPENFILENAMEA& info, FileDialog dialog) {
  if (dialog == FileDialog::Save ? GetSaveFileNameA(&info) : GetOpenFileNameA(&info)) {
    return true;
  }
  // A cancel leaves no such error, so no box appears; one character of nMaxFile holds the
  // terminator, so a 260-character buffer allows 259.
  if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
    const std::string text = "The file name chosen is too long: a file name may hold at most " +
                             std::to_string(info.nMaxFile - 1) + " characters";
    MessageBoxA(info.hwndOwner, text.c_str(), "Error", MB_OK);
  }
  return false;
}

}  // namespace trellan
