// The child dialogs of one port window and the workers they start. Each
// dialog object is made on first use and kept, with what it holds (the
// board dialogs' value caches), until the port window closes; closing a
// dialog destroys only its window, and opening it again makes a new window
// of the same object. GUI thread only, but for the workers themselves.
#pragma once

#include <memory>

#include "gui_tool/board/board_workers.h"
#include "platform/ui/winuser.h"

class IBoardDialogOwner;
class IPortDialogOwner;
class CAboutDlg;
class CCalibrationDlg;
class CConfigurationDlg;
class CDeltaValuesDlg;
class CEepromValuesDlg;
class CPasswordDlg;
class CSaveToFileDlg;
class CSdoClientDlg;
class CSyncIntervalDlg;
class CWindowLimitsDlg;
class CWritePdoDlg;

namespace trellan {

enum class PortChild {
  SaveToFile,
  SyncInterval,
  SdoClient,
  WritePdo,
  Configuration,
  DeltaValues,
  WindowLimits,
  EepromValues,
  Calibration,
  About,
  Password,
};

class PortChildDialogs {
 public:
  // The small dialogs take `dialogOwner`, the board dialogs `boardOwner`:
  // both are the port window, which outlives this holder.
  PortChildDialogs(IPortDialogOwner& dialogOwner, IBoardDialogOwner& boardOwner);
  // close().
  ~PortChildDialogs();
  PortChildDialogs(const PortChildDialogs&) = delete;
  PortChildDialogs& operator=(const PortChildDialogs&) = delete;

  // The dialog's object on first use, its window (owned by `ownerWindow`)
  // when it has none, then the window shown.
  void open(PortChild which, HWND ownerWindow);

  // Tells the workers of the dialogs that can be cancelled to stop.
  void cancelWorkers();
  // cancelWorkers, then waits until no worker of any dialog runs.
  void endWorkers();
  // endWorkers, then frees every dialog, destroying its window first: a
  // dialog goes only once no worker of its own runs.
  void close();

  // Every worker that a board dialog starts runs here.
  CBoardWorkers& workers() { return workers_; }

 private:
  IPortDialogOwner& dialog_owner_;
  IBoardDialogOwner& board_owner_;
  // Outlives the dialogs: their workers report their end to it.
  CBoardWorkers workers_;
  std::unique_ptr<CAboutDlg> about_;
  std::unique_ptr<CConfigurationDlg> configuration_;
  std::unique_ptr<CCalibrationDlg> calibration_;
  std::unique_ptr<CDeltaValuesDlg> delta_values_;
  std::unique_ptr<CEepromValuesDlg> eeprom_values_;
  std::unique_ptr<CPasswordDlg> password_;
  std::unique_ptr<CWritePdoDlg> write_pdo_;
  std::unique_ptr<CSdoClientDlg> sdo_client_;
  std::unique_ptr<CSaveToFileDlg> save_to_file_;
  std::unique_ptr<CSyncIntervalDlg> sync_interval_;
  std::unique_ptr<CWindowLimitsDlg> window_limits_;
};

}  // namespace trellan
