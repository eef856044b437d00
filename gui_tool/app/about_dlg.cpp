/*
 * Fills the About box's version and build fields from kVersionText, read as whole numbers split at
 * commas and blanks.
 */
#include "gui_tool/app/about_dlg.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "gui_tool/resources/resources.h"

using namespace trellan;

LRESULT CAboutDlg::onInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  std::vector<int> numbers;
  std::string part;
  for (const char* c = kVersionText;; ++c) {
    if (*c == ',' || *c == ' ' || *c == '\0') {
      if (!part.empty()) {
        numbers.push_back(std::atoi(part.c_str()));
        part.clear();
      }
      if (*c == '\0') {
        break;
      }
    } else {
      part += *c;
    }
  }
  // Missing numbers count as 0. For example, text "3,2" gives numbers 3,2,0,0, so the version
  // shows "3.2" and the build "0".
  numbers.resize(4, 0);
  setFieldText(m_hWnd, IDC_VERSION, std::to_string(numbers[0]) + "." + std::to_string(numbers[1]));
  setFieldText(m_hWnd, IDC_BUILD, std::to_string(numbers[2]));
  return 0;
}
