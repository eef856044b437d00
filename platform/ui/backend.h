// The backend that shows the model: chosen once per process from $VELNOR_UI
// ("headless" or "gtk"). Only the headless backend is built; "gtk" falls back
// to it with a note on stderr. When $VELNOR_UI_AUTOMATION names a socket
// path, the automation server listens there (platform/ui/automation_server.h)
// before the first window exists.
#pragma once

#include <string>

namespace velnor::ui {

enum class BackendKind { Headless };

// Chooses the backend and starts the automation server on first use; any
// thread, idempotent. Every entry point that makes a thread queue calls it.
void ensureBackend();
BackendKind backendKind();

// Called once a top-level window has been created. The first time, when
// $VELNOR_UI_READY_FD names an open file descriptor, writes "ready\n" to it
// and closes it: a test that starts the program waits for that line instead
// of polling for the automation socket.
void signalWindowReady();

}  // namespace velnor::ui
