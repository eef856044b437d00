// CCalibrationDlg, "Calibration Constants" (template 111, menu 117): reads,
// writes and erases the board's 24 calibration constants by range, each run
// on a worker of its own, and loads and saves the grid as a calibration file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gui_tool/board/board_dialog.h"
#include "gui_tool/board/daxo_ranges.h"
#include "gui_tool/common/user_files.h"

// The guard and erase bytes that Write and Erase send (settings of the tool).
struct CalibrationBytes {
  std::uint8_t guard = 0xA5;
  std::uint8_t erase = 0x5A;
};

struct CalibrationJob {
  int nodeId;
  std::array<bool, kRangeCount> selected;
  class CCalibrationDlg* dialog;  // null for an erase
  CCanopenPort* port;
  CalibrationBytes bytes;
  // The window whose fields a Write sends; a field read after it closed
  // (or was replaced) was not read at all.
  HWND window = nullptr;
};

class CCalibrationDlg : public CBoardDialog {
 public:
  enum { IDD = trellan::IDD_CALIBRATION };
  CCalibrationDlg(IBoardDialogOwner* owner, CalibrationBytes bytes)
      : CBoardDialog(owner), m_bytes(bytes) {}

  BEGIN_MSG_MAP(CCalibrationDlg)
  MESSAGE_HANDLER(WM_INITDIALOG, onInitDialog)
  MESSAGE_HANDLER(WM_DESTROY, onDestroy)
  MESSAGE_HANDLER(WM_CLOSE, onClose)
  COMMAND_ID_HANDLER(trellan::IDC_CLOSE, onCloseCommand)
  COMMAND_ID_HANDLER(trellan::IDC_CALIBRATION_ALL, onAll)
  COMMAND_RANGE_HANDLER(trellan::IDC_RANGE_BOXES[0], trellan::IDC_RANGE_BOXES[kRangeCount - 1],
                        onRangeBox)
  COMMAND_ID_HANDLER(trellan::IDC_CALIBRATION_READ, onRead)
  COMMAND_ID_HANDLER(trellan::IDC_CALIBRATION_WRITE, onWrite)
  COMMAND_ID_HANDLER(trellan::IDC_CALIBRATION_ERASE, onErase)
  COMMAND_ID_HANDLER(trellan::ID_CALIBRATION_OPEN, onFileOpen)
  COMMAND_ID_HANDLER(trellan::ID_CALIBRATION_SAVE_AS, onFileSaveAs)
  END_MSG_MAP()

  LRESULT onInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT onAll(WORD, WORD, HWND, BOOL& handled);
  LRESULT onRangeBox(WORD, WORD, HWND, BOOL& handled);
  LRESULT onRead(WORD, WORD, HWND, BOOL& handled);
  LRESULT onWrite(WORD, WORD, HWND, BOOL& handled);
  LRESULT onErase(WORD, WORD, HWND, BOOL& handled);
  LRESULT onFileOpen(WORD, WORD, HWND, BOOL& handled);
  LRESULT onFileSaveAs(WORD, WORD, HWND, BOOL& handled);

  // mode > 0 checks every range box, < 0 clears them, 0 leaves them; then
  // the fields follow their boxes and "All" follows the six.
  void updateRangeControls(int mode);

  bool askFileName(std::string& name, trellan::FileDialog dialog);
  void loadFile(const std::string& name);
  void saveFile(const std::string& name);

  static void readWorker(CalibrationJob job);
  static void writeWorker(CalibrationJob job);
  static void eraseWorker(CalibrationJob job);

 private:
  std::optional<CalibrationJob> makeJob();

  const CalibrationBytes m_bytes;
};
