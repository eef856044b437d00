// The child dialogs of one port window and the workers they start. Each
// dialog object is made on first use and kept, with what it holds (the
// board dialogs' value caches), until the port window closes; closing a
// dialog destroys only its window, and opening it again makes a new window
// of the same object. GUI thread only, but for the workers themselves.
//
// One table (port_child_dialogs.cpp) says for each child the command of the
// port window that opens it and how its object is made.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "gui_tool/board/board_workers.h"
#include "platform/ui/winuser.h"

class IBoardDialogOwner;
class IPortDialogOwner;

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

// The dialog a menu command of the port window opens, if any.
std::optional<PortChild> childOpenedBy(int command);

// One child's object, made on first use; see port_child_dialogs.cpp.
class PortChildSlot {
 public:
  virtual ~PortChildSlot() = default;
  // The object, then its window (owned by `ownerWindow`) when it has none,
  // then the window shown.
  virtual void show(HWND ownerWindow) = 0;
  // Tells the dialog's workers to stop, for a dialog that has any.
  virtual void cancelWorkers() = 0;
  // Destroys the window, then the object.
  virtual void release() = 0;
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
  CBoardWorkers& workers() { return m_workers; }

 private:
  // Outlives the dialogs: their workers report their end to it.
  CBoardWorkers m_workers;
  // By PortChild.
  std::vector<std::unique_ptr<PortChildSlot>> m_slots;
};

}  // namespace trellan
