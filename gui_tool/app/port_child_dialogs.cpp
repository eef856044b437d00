#include "gui_tool/app/port_child_dialogs.h"

#include "gui_tool/app/about_dlg.h"
#include "gui_tool/app/password_dlg.h"
#include "gui_tool/app/save_to_file_dlg.h"
#include "gui_tool/app/sdo_client_dlg.h"
#include "gui_tool/app/settings.h"
#include "gui_tool/app/sync_interval_dlg.h"
#include "gui_tool/app/write_pdo_dlg.h"
#include "gui_tool/board/calibration_dlg.h"
#include "gui_tool/board/channel_values_dlg.h"
#include "gui_tool/board/configuration_dlg.h"
#include "gui_tool/board/eeprom_values_dlg.h"

namespace trellan {

namespace {

template <class Dialog, class... Args>
Dialog& madeOnFirstUse(std::unique_ptr<Dialog>& dialog, Args&&... args) {
  if (!dialog) {
    dialog = std::make_unique<Dialog>(std::forward<Args>(args)...);
  }
  return *dialog;
}

template <class Dialog>
void show(Dialog& dialog, HWND ownerWindow) {
  if (!dialog.IsWindow()) {
    dialog.Create(ownerWindow, Dialog::IDD);
  }
  dialog.ShowWindow(SW_SHOW);
}

template <class Dialog>
void release(std::unique_ptr<Dialog>& dialog) {
  if (dialog) {
    if (dialog->IsWindow()) {
      dialog->DestroyWindow();
    }
    dialog.reset();
  }
}

}  // namespace

PortChildDialogs::PortChildDialogs(IPortDialogOwner& dialogOwner, IBoardDialogOwner& boardOwner)
    : dialog_owner_(dialogOwner), board_owner_(boardOwner) {}

PortChildDialogs::~PortChildDialogs() {
  close();
}

void PortChildDialogs::open(PortChild which, HWND ownerWindow) {
  IPortDialogOwner* const small = &dialog_owner_;
  IBoardDialogOwner* const board = &board_owner_;
  switch (which) {
    case PortChild::SaveToFile:
      return show(madeOnFirstUse(save_to_file_, small), ownerWindow);
    case PortChild::SyncInterval:
      return show(madeOnFirstUse(sync_interval_, small), ownerWindow);
    case PortChild::SdoClient:
      return show(madeOnFirstUse(sdo_client_, small), ownerWindow);
    case PortChild::WritePdo:
      return show(madeOnFirstUse(write_pdo_, small), ownerWindow);
    case PortChild::About:
      return show(madeOnFirstUse(about_, small), ownerWindow);
    case PortChild::Password:
      return show(madeOnFirstUse(password_, small), ownerWindow);
    case PortChild::Configuration:
      return show(madeOnFirstUse(configuration_, board), ownerWindow);
    case PortChild::DeltaValues:
      return show(madeOnFirstUse(delta_values_, board), ownerWindow);
    case PortChild::WindowLimits:
      return show(madeOnFirstUse(window_limits_, board), ownerWindow);
    case PortChild::EepromValues:
      return show(madeOnFirstUse(eeprom_values_, board), ownerWindow);
    case PortChild::Calibration:
      if (!calibration_) {
        // The guard and erase bytes are the settings' when the dialog is made.
        const Settings settings = programSettings().settings;
        calibration_ = std::make_unique<CCalibrationDlg>(
            board, CalibrationBytes{settings.calibrationGuardByte, settings.calibrationEraseByte});
      }
      return show(*calibration_, ownerWindow);
  }
}

void PortChildDialogs::cancelWorkers() {
  if (delta_values_) {
    delta_values_->cancelWorkers();
  }
  if (window_limits_) {
    window_limits_->cancelWorkers();
  }
  if (eeprom_values_) {
    eeprom_values_->cancelWorkers();
  }
}

void PortChildDialogs::endWorkers() {
  cancelWorkers();
  workers_.waitAll();
}

void PortChildDialogs::close() {
  endWorkers();
  release(about_);
  release(configuration_);
  release(calibration_);
  release(delta_values_);
  release(eeprom_values_);
  release(password_);
  release(write_pdo_);
  release(sdo_client_);
  release(save_to_file_);
  release(sync_interval_);
  release(window_limits_);
}

}  // namespace trellan
