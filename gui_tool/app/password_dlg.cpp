#include "gui_tool/app/password_dlg.h"

#include "gui_tool/app/settings.h"

using namespace trellan;

// The typed text is compared with the stored hash only and goes nowhere
// else; without a usable settings file every attempt is refused, with the
// reason.
LRESULT CPasswordDlg::onOk(WORD, WORD, HWND, BOOL&) {
  std::string typed = fieldText(m_hWnd, IDC_PASSWORD, static_cast<int>(kPasswordMaxChars));
  const SettingsLoad settings = programSettings();
  const bool right = !typed.empty() && m_owner != nullptr && settings.usable() &&
                     verifyPassword(settings.settings.expertPasswordHash, typed);
  std::fill(typed.begin(), typed.end(), '\0');
  if (right) {
    m_owner->enableExpertMode();
    DestroyWindow();
    return 0;
  }
  if (!settings.usable()) {
    const std::string text =
        "Password given is incorrect\n\nNo expert password is configured: " + settings.problem +
        ".\nSet one with: trellan --set-password";
    MessageBoxA(m_hWnd, text.c_str(), "Incorrect Password", MB_OK);
    return 0;
  }
  MessageBoxA(m_hWnd, "Password given is incorrect", "Incorrect Password", MB_OK);
  return 0;
}
