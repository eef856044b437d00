/*
 * Builds one slot per PortChild from a constexpr table, and each slot makes its dialog object on
 * first use through a factory that picks the owner its constructor takes. open() indexes the slots
 * by the enum value, and the static_assert ties that value to the table order. Shutdown runs in a
 * fixed order: tell the workers to stop, wait for all of them in the shared CBoardWorkers, then
 * destroy each window and free each object.
 */
#include "gui_tool/app/port_child_dialogs.h"

#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>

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

// The object lives across closes: show() reuses it and makes a new window only when the old one is
// gone.
template <class Dialog>
class DialogSlot final : public PortChildSlot {
 public:
  using Make = std::function<std::unique_ptr<Dialog>()>;
  explicit DialogSlot(Make make) : m_make(std::move(make)) {}

  void show(HWND ownerWindow) override {
    if (!m_dialog) {
      m_dialog = m_make();
    }
    if (!m_dialog->IsWindow()) {
      m_dialog->Create(ownerWindow, Dialog::IDD);
    }
    m_dialog->ShowWindow(SW_SHOW);
  }

  void cancelWorkers() override {
    // The requires-expression compiles the call only for dialog types that declare
    // cancelWorkers(); for any other type this method does nothing.
    if constexpr (requires(Dialog & dialog) { dialog.cancelWorkers(); }) {
      if (m_dialog) {
        m_dialog->cancelWorkers();
      }
    }
  }

  void release() override {
    if (m_dialog) {
      // The window is destroyed before the object is reset, never the other way round.
      if (m_dialog->IsWindow()) {
        m_dialog->DestroyWindow();
      }
      m_dialog.reset();
    }
  }

 private:
  const Make m_make;
  std::unique_ptr<Dialog> m_dialog;
};

struct Owners {
  IPortDialogOwner* small;
  IBoardDialogOwner* board;
};

// A dialog made with the owner it asks for.
template <class Dialog>
std::unique_ptr<PortChildSlot> slotOf(const Owners& owners) {
  return std::make_unique<DialogSlot<Dialog>>([owners] {
    // Dialogs constructible from IBoardDialogOwner* get the board owner; all others get the small
    // owner.
    if constexpr (std::is_constructible_v<Dialog, IBoardDialogOwner*>) {
      return std::make_unique<Dialog>(owners.board);
    } else {
      return std::make_unique<Dialog>(owners.small);
    }
  });
}

std::unique_ptr<PortChildSlot> calibrationSlot(const Owners& owners) {
  // The object is kept until release, so a later settings change reaches this dialog only in a
  // port window that has not opened it yet.
  return std::make_unique<DialogSlot<CCalibrationDlg>>([owners] {
    // The guard and erase bytes are the settings' when the dialog is made.
    const Settings settings = programSettings().settings;
    return std::make_unique<CCalibrationDlg>(
        owners.board,
        CalibrationBytes{settings.calibrationGuardByte, settings.calibrationEraseByte});
  });
}

struct ChildKind {
  PortChild which;
  int command;  // 0: opened otherwise (the password dialog by the expert toggle)
  std::unique_ptr<PortChildSlot> (*slot)(const Owners&);
};

// In PortChild's order.
constexpr ChildKind kChildren[] = {
    {PortChild::SaveToFile, ID_SAVE_TO_FILE, slotOf<CSaveToFileDlg>},
    {PortChild::SyncInterval, ID_SET_SYNC_INTERVAL, slotOf<CSyncIntervalDlg>},
    {PortChild::SdoClient, ID_SDO_CLIENT, slotOf<CSdoClientDlg>},
    {PortChild::WritePdo, ID_WRITE_PDO, slotOf<CWritePdoDlg>},
    {PortChild::Configuration, ID_CONFIGURE, slotOf<CConfigurationDlg>},
    {PortChild::DeltaValues, ID_DELTA_VALUES, slotOf<CDeltaValuesDlg>},
    {PortChild::WindowLimits, ID_WINDOW_VALUES, slotOf<CWindowLimitsDlg>},
    {PortChild::EepromValues, ID_EEPROM_VALUES, slotOf<CEepromValuesDlg>},
    {PortChild::Calibration, ID_CALIBRATION, calibrationSlot},
    {PortChild::About, ID_ABOUT, slotOf<CAboutDlg>},
    {PortChild::Password, 0, slotOf<CPasswordDlg>},
};

// Checked at compile time: entry i must be the PortChild whose value is i, so m_slots[which] finds
// the right dialog.
constexpr bool inEnumOrder() {
  for (std::size_t i = 0; i < std::size(kChildren); ++i) {
    if (static_cast<std::size_t>(kChildren[i].which) != i) {
      return false;
    }
  }
  return true;
}
static_assert(inEnumOrder(), "kChildren is indexed by PortChild");

}  // namespace

std::optional<PortChild> childOpenedBy(int command) {
  for (const ChildKind& child : kChildren) {
    // A command of 0 is skipped, so it never maps to the password dialog, whose table entry has
    // command 0.
    if (command != 0 && child.command == command) {
      return child.which;
    }
  }
  return std::nullopt;
}

PortChildDialogs::PortChildDialogs(IPortDialogOwner& dialogOwner, IBoardDialogOwner& boardOwner) {
  const Owners owners{&dialogOwner, &boardOwner};
  for (const ChildKind& child : kChildren) {
    // One slot for each of the table's entries, all empty; no dialog object exists until open() is
    // called for it.
    m_slots.push_back(child.slot(owners));
  }
}

PortChildDialogs::~PortChildDialogs() {
  close();
}

void PortChildDialogs::open(PortChild which, HWND ownerWindow) {
  // The table has an entry for every PortChild value in enum order, so any value indexes its own
  // slot.
  m_slots[static_cast<std::size_t>(which)]->show(ownerWindow);
}

void PortChildDialogs::cancelWorkers() {
  for (const auto& slot : m_slots) {
    slot->cancelWorkers();
  }
}

void PortChildDialogs::endWorkers() {
  cancelWorkers();
  // Every dialog is told to stop before the wait, so the waiting starts only after all cancels are
  // out.
  m_workers.waitAll();
}

void PortChildDialogs::close() {
  endWorkers();
  // Release comes after waitAll, so no worker of a dialog still runs when its object is freed.
  for (const auto& slot : m_slots) {
    slot->release();
  }
}

}  // namespace trellan
