// The backend that shows the model: chosen once per process from $VELNOR_UI
// ("headless" or "gtk"; unset: gtk when $DISPLAY or $WAYLAND_DISPLAY is
// set). When gtk is chosen and no display can be opened, when neither
// variable is set and VELNOR_UI is not, or when VELNOR_UI names no backend,
// the program ends with one line on stderr and kNoDisplayExitStatus: a
// window nobody can see is never the default. When
// $VELNOR_UI_AUTOMATION names a socket path, the automation server listens
// there (platform/ui/automation/automation_server.h) before the first window exists;
// it works with either backend.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/winuser.h"

namespace velnor::ui {

enum class BackendKind { Headless, Gtk };

constexpr int kNoDisplayExitStatus = 3;

// Chooses the backend and starts the automation server on first use; any
// thread, idempotent. Every entry point that makes a thread queue calls it.
void ensureBackend();
BackendKind backendKind();

// Called once a top-level window has been created. The first time, when
// $VELNOR_UI_READY_FD names an open file descriptor, writes "ready\n" to it
// and closes it: a test that starts the program waits for that line instead
// of polling for the automation socket.
void signalWindowReady();

// Where a drawn window (control id 0) or control is on the screen, in
// pixels; nullopt under the headless backend or before it is shown. Any thread.
std::optional<RECT> screenRect(HWND window);

}  // namespace velnor::ui
