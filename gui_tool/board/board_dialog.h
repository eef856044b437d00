// What the board dialogs share: their owner, the window that their workers
// reach (the dialog's current window, or none while it is closed), field
// texts read and set from any thread through the platform, the node field,
// message boxes and the start of a worker.
//
// Workers never touch the dialog's window handle member: they use window(),
// which the GUI thread sets when a window is created and clears when it is
// destroyed. A control call on a window that is gone does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gui_tool/board/board_owner.h"
#include "gui_tool/board/busy_state.h"
#include "gui_tool/resources/resource_ids.h"
#include "platform/atl/atl_dialog.h"

class CCanopenPort;

// Sent by a worker to the dialog's window when its busy state changed; the
// GUI thread then greys or restores the controls.
constexpr UINT WM_BOARD_BUSY_CHANGED = WM_APP + 0x20;

constexpr int kNodeField = trellan::IDC_NODE_ID;

// How many characters the board dialogs read of a field (a longer text is
// cut): the node field for Read and Write, the node field for the other
// commands (Set all, Save, the exceed counter, the flags), and a value field.
constexpr int kNodeFieldChars = 19;
constexpr int kShortNodeFieldChars = 9;
constexpr int kValueFieldChars = 49;

class CBoardDialog : public CDialogImplBase {
 public:
  explicit CBoardDialog(IBoardDialogOwner* owner) : m_owner(owner) {}

  IBoardDialogOwner* m_owner;

  // Creates the window modeless from the dialog's template, owned by the
  // port window; false when it could not be created.
  bool createWindow(HWND ownerWindow, int templateId);

  // The shared handlers: WM_DESTROY forgets the window for the workers;
  // WM_CLOSE and the Close button destroy the window, keeping the object.
  LRESULT onDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT onClose(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT onCloseCommand(WORD, WORD, HWND, BOOL& handled);

 protected:
  HWND window() const { return m_window.load(); }

  // The field's text, at most maxChars characters (as a buffer of
  // maxChars + 1 reads it). Any thread; empty when the window is gone.
  std::string fieldText(int id, int maxChars) const;
  void setField(int id, const std::string& text) const;
  void setCheck(int id, UINT state) const;
  void enable(int id, bool enabled) const;

  // The node field read as a decimal number: nothing when it is empty,
  // else the number (which callers check against 0..127).
  std::optional<std::int64_t> nodeFieldNumber(int maxChars) const;
  // A valid node id from the node field, or nothing.
  std::optional<int> nodeIdSilent(int maxChars) const;
  // What the boxes say that refuse an empty or an invalid node field.
  struct NodeIdBoxes {
    const char* emptyText;
    const char* emptyTitle;
    const char* invalidText;
    const char* invalidTitle;
  };
  // A valid node id from the node field, or nothing after the box that
  // says why (GUI thread).
  std::optional<int> nodeIdOrBox(int maxChars, const NodeIdBoxes& boxes);
  // Sets the node field to the port window's node when it lies in 0..127.
  void prefillNodeId();

  // A box owned by the dialog (GUI thread).
  int box(const char* text, const char* title, UINT type = MB_OK);
  // A worker's box: no owner window, one OK button. Nothing is shown once
  // the port's transfers were stopped: the program is ending.
  static void workerBox(const CCanopenPort* port, const char* text, const char* title);

  // GUI thread: writes a four-character signature to a store or restore
  // object of the node and shows `done` ("Success") or `failed`
  // ("Failure") in a box of the dialog.
  void sendSignature(int node, std::uint16_t index, std::uint8_t sub, const std::uint8_t (&word)[4],
                     const char* done, const char* failed);

  // Starts work on a worker thread counted by the port window.
  bool startWorker(std::function<void()> work);

  // Starts a new operation of `state` on a worker, which gets its cancel
  // signal; an operation whose worker cannot start is given up.
  void startOperation(CBusyState& state, std::function<void(std::shared_ptr<CCancelSignal>)> work);
  // Worker: raises the busy flag and tells the window (false: cancelled
  // before it began); lowers it at the end of a run.
  bool beginOperation(CBusyState& state, const std::shared_ptr<CCancelSignal>& operation) const;
  void endOperation(CBusyState& state, const std::shared_ptr<CCancelSignal>& operation) const;

  // Tells the GUI thread that a busy state changed (any thread; waits until
  // it has been handled while the window exists).
  void busyChanged() const;

  // The window's life as the workers see it; derived maps call these from
  // WM_INITDIALOG and WM_DESTROY.
  void windowCreated() { m_window.store(m_hWnd); }
  void windowDestroyed() { m_window.store(nullptr); }

 private:
  std::atomic<HWND> m_window{nullptr};
};

// The result boxes that the value dialogs share.
inline constexpr const char kValuesReadWarning[] =
    "Not all values could be read\nThese fields have been left blank";
inline constexpr const char kValuesWriteWarning[] =
    "Not all values could be written\nYou may try again (only those unsuccessful will be "
    "attempted) or you may click\n'Refresh Fields from Cache' to highlight the unsuccessful "
    "channels (they will be blank)";
