/*
 * Holds the helpers shared by the board dialogs. They read and write fields (doing nothing while
 * window() is null), check node ids against the CANopen limit, show message boxes and run long
 * operations on the owner's board workers. An operation starts with clickStart on the state and is
 * handed to startWorker. beginOperation and endOperation bracket the work, and each one sends
 * WM_BOARD_BUSY_CHANGED to the window.
 */
#include "gui_tool/board/board_dialog.h"

#include <vector>

#include "canopen/identifiers.h"
#include "gui_tool/common/field_number.h"
#include "gui_tool/port/canopen_port.h"

bool CBoardDialog::createWindow(HWND ownerWindow, int templateId) {
  return Create(ownerWindow, templateId) != nullptr;
}

std::string CBoardDialog::fieldText(int id, int maxChars) const {
  // The buffer holds maxChars characters plus the terminator, so GetDlgItemTextA cuts longer text
  // to maxChars, and the min bounds the copied length.
  std::vector<char> buffer(static_cast<std::size_t>(maxChars) + 1, '\0');
  const HWND w = window();
  if (w == nullptr) {
    return {};
  }
  const UINT length = GetDlgItemTextA(w, id, buffer.data(), maxChars + 1);
  return std::string(buffer.data(),
                     std::min<std::size_t>(length, static_cast<std::size_t>(maxChars)));
}

void CBoardDialog::setField(int id, const std::string& text) const {
  if (const HWND w = window()) {
    SetDlgItemTextA(w, id, text.c_str());
  }
}

void CBoardDialog::setCheck(int id, UINT state) const {
  if (const HWND w = window()) {
    CheckDlgButton(w, id, state);
  }
}

void CBoardDialog::enable(int id, bool enabled) const {
  if (const HWND w = window()) {
    EnableWindow(::GetDlgItem(w, id), enabled ? TRUE : FALSE);
  }
}

// Only an empty field gives nullopt; any other text goes through readFieldNumber, so callers can
// tell nothing typed from a bad number.
std::optional<std::int64_t> CBoardDialog::nodeFieldNumber(int maxChars) const {
  const std::string text = fieldText(kNodeField, maxChars);
  if (text.empty()) {
    return std::nullopt;
  }
  return readFieldNumber(text);
}

// Accepts 0 through kMaxNodeId; an empty, negative or larger value gives nullopt with no box
// shown.
std::optional<int> CBoardDialog::nodeIdSilent(int maxChars) const {
  const auto number = nodeFieldNumber(maxChars);
  if (!number || *number < 0 || *number > velnor::canopen::kMaxNodeId) {
    return std::nullopt;
  }
  return static_cast<int>(*number);
}

// Empty and out-of-range fields get different boxes from `boxes`; both return nullopt.
std::optional<int> CBoardDialog::nodeIdOrBox(int maxChars, const NodeIdBoxes& boxes) {
  const auto number = nodeFieldNumber(maxChars);
  if (!number) {
    box(boxes.emptyText, boxes.emptyTitle);
    return std::nullopt;
  }
  if (*number < 0 || *number > velnor::canopen::kMaxNodeId) {
    box(boxes.invalidText, boxes.invalidTitle);
    return std::nullopt;
  }
  return static_cast<int>(*number);
}

void CBoardDialog::prefillNodeId() {
  if (m_owner == nullptr) {
    return;
  }
  const int node = m_owner->boardSelectedNodeId();
  // A negative or too-large node leaves the field as it was.
  if (node >= 0 && node <= velnor::canopen::kMaxNodeId) {
    const std::string text = std::to_string(node);
    ::SendMessageA(::GetDlgItem(m_hWnd, kNodeField), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(text.c_str()));
  }
}

int CBoardDialog::box(const char* text, const char* title, UINT type) {
  return MessageBoxA(m_hWnd, text, title, type);
}

void CBoardDialog::workerBox(const CCanopenPort* port, const char* text, const char* title) {
  // The thread's message queue exists before the test, so that the quit
  // message that ends a worker's box at the program's end can reach a box
  // that opens right after it.
  MSG pending;
  PeekMessageA(&pending, nullptr, 0, 0, PM_NOREMOVE);
  // Once the port has stopped transfers, the worker's box is not shown at all.
  if (port != nullptr && port->transfersStopped()) {
    return;
  }
  // Unlike box(), this box has no owner window.
  MessageBoxA(nullptr, text, title, MB_OK);
}

void CBoardDialog::sendSignature(int node, std::uint16_t index, std::uint8_t sub,
                                 const std::uint8_t (&word)[4], const char* done,
                                 const char* failed) {
  // With SdoWait::Wait, the Success or Failure box follows the outcome of the download.
  if (m_owner->boardPort().sdoDownload(node, index, sub, word, 4, SdoWait::Wait,
                                       SdoSize::Indicated)) {
    box(done, "Success");
  } else {
    box(failed, "Failure");
  }
}

bool CBoardDialog::startWorker(std::function<void()> work) {
  return m_owner != nullptr && m_owner->boardWorkers().start(std::move(work));
}

LRESULT CBoardDialog::onDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  windowDestroyed();
  // FALSE lets WM_DESTROY go on to further handling after windowDestroyed.
  handled = FALSE;
  return 0;
}

LRESULT CBoardDialog::onClose(UINT, WPARAM, LPARAM, BOOL&) {
  DestroyWindow();
  return 0;
}

LRESULT CBoardDialog::onCloseCommand(WORD, WORD, HWND, BOOL&) {
  DestroyWindow();
  return 0;
}

void CBoardDialog::startOperation(CBusyState& state,
                                  std::function<void(std::shared_ptr<CCancelSignal>)> work) {
  // The operation is made first. When no worker takes the work, because there is no owner or start
  // refuses it, abandon hands the operation back to the state.
  auto operation = state.clickStart();
  if (!startWorker([work = std::move(work), operation] { work(operation); })) {
    state.abandon(operation);
  }
}

bool CBoardDialog::beginOperation(CBusyState& state,
                                  const std::shared_ptr<CCancelSignal>& operation) const {
  // When the state does not accept this operation, nothing changes and no busy message is sent.
  if (!state.begin(operation)) {
    return false;
  }
  busyChanged();
  return true;
}

void CBoardDialog::endOperation(CBusyState& state,
                                const std::shared_ptr<CCancelSignal>& operation) const {
  state.end(operation);
  busyChanged();
}

void CBoardDialog::busyChanged() const {
  if (const HWND w = window()) {
    // SendMessageA returns only after the window procedure has handled the message, so the busy
    // display is updated before the caller goes on.
    SendMessageA(w, WM_BOARD_BUSY_CHANGED, 0, 0);
  }
}
