// The backend that shows the model: chosen once per process from $VELNOR_UI
// ("headless" or "gtk"; unset: gtk when $DISPLAY or $WAYLAND_DISPLAY is
// set). When gtk is chosen and no display can be opened, when neither
// variable is set and VELNOR_UI is not, or when VELNOR_UI names no backend,
// the program ends with one line on stderr and kNoDisplayExitStatus: a
// window nobody can see is never the default. When
// $VELNOR_UI_AUTOMATION names a socket path, the automation server listens
// there (platform/ui/automation/automation_server.h) before the first window
// exists; it works with either backend. The chooser is the one file that
// names the backends: it defines the core's hooks (core/backend_hooks.h) and
// the view seam's screenRect.
#pragma once

namespace velnor::ui {

enum class BackendKind { Headless, Gtk };

constexpr int kNoDisplayExitStatus = 3;

// The backend chosen (on first use, as every entry point that makes a thread
// queue does); any thread.
BackendKind backendKind();

}  // namespace velnor::ui
