// The Calibration Constants dialog's File menu: the file dialogs and the
// reading and writing of the file's bytes; the format itself is in
// calibration_file.cpp.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui_tool/board/calibration_dlg.h"
#include "gui_tool/board/calibration_file.h"
#include "gui_tool/common/user_files.h"

namespace {

constexpr DWORD kNameChars = trellan::kMaxPathChars + 1;
// Far beyond any calibration file; what lies past it is not read.
constexpr std::size_t kMostBytesRead = 16 * 1024 * 1024;

// The folder the file dialogs open in: the user's home folder.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return home;
  }
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

}  // namespace

bool CCalibrationDlg::askFileName(std::string& name, trellan::FileDialog dialog) {
  static constexpr char kOpenFilter[] =
      "DAXO Calibration Constants Files (.dcc)\0*.dcc\0"
      "Comma Separated Variable Files (.csv)\0*.csv\0";
  static constexpr char kSaveFilter[] = "DAXO Calibration Constants Files (.dcc)\0*.dcc\0";
  char file[kNameChars] = {};
  const std::string folder = homeFolder();
  OPENFILENAMEA info{};
  info.lStructSize = sizeof info;
  info.hwndOwner = m_hWnd;
  info.lpstrFilter = dialog == trellan::FileDialog::Open ? kOpenFilter : kSaveFilter;
  info.nFilterIndex = 1;
  info.lpstrFile = file;
  info.nMaxFile = kNameChars;
  info.lpstrInitialDir = folder.c_str();
  info.lpstrTitle = "Select file";
  info.Flags = OFN_HIDEREADONLY;
  if (!trellan::askUserFileName(info, dialog)) {
    return false;
  }
  name = file;
  return true;
}

LRESULT CCalibrationDlg::onFileOpen(WORD, WORD, HWND, BOOL&) {
  std::string name;
  if (askFileName(name, trellan::FileDialog::Open)) {
    loadFile(name);
  }
  return 0;
}

LRESULT CCalibrationDlg::onFileSaveAs(WORD, WORD, HWND, BOOL&) {
  std::string name;
  if (askFileName(name, trellan::FileDialog::Save)) {
    saveFile(name);
  }
  return 0;
}

void CCalibrationDlg::loadFile(const std::string& name) {
  const auto opened = openUserFile(name, trellan::UserFileMode::kRead);
  if (trellan::userFileError(opened) == trellan::UserFileError::kNotAFile) {
    box("Could not open file for reading", "Error");
    return;
  }
  if (!opened) {
    return;  // a file that is not there: nothing to fill, nothing to say
  }
  std::FILE* file = opened.value();
  std::string bytes;
  char chunk[4096];
  std::size_t got = 0;
  while (bytes.size() < kMostBytesRead && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.append(chunk, got);
  }
  std::fclose(file);
  const auto update = parseCalibrationFile(bytes);
  if (!update) {
    return;
  }
  for (RangeCode code = 0; code < kRangeCount; ++code) {
    for (int n = 1; n <= kConstantsPerRange; ++n) {
      if (const auto& text = (*update)[code][n - 1]) {
        SetDlgItemTextA(m_hWnd, calibrationFieldOf(code, n), text->c_str());
      }
    }
  }
}

void CCalibrationDlg::saveFile(const std::string& name) {
  CalibrationTexts fields;
  for (RangeCode code = 0; code < kRangeCount; ++code) {
    for (int n = 1; n <= kConstantsPerRange; ++n) {
      fields[code][n - 1] = fieldText(calibrationFieldOf(code, n), 9);
    }
  }
  const std::string text = formatCalibrationFile(fields);
  const auto opened = openUserFile(name, trellan::UserFileMode::kReplace);
  if (!opened) {
    box("Could not open file for writing", "Error");
    return;
  }
  std::FILE* file = opened.value();
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // A write that fails after the open (a full disk) is not reported as done.
  if (std::fclose(file) != 0 || !written) {
    box("Could not open file for writing", "Error");
  }
}
