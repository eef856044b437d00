/*
 * Picks the process's backend once, from $VELNOR_UI and the display variables, through
 * std::call_once in ensureBackend. When that choice cannot be honoured, the process ends with
 * kNoDisplayExitStatus. Only after a backend is settled does it start the automation server named
 * by $VELNOR_UI_AUTOMATION, and a failure there is only reported. backendKind and screenRect call
 * ensureBackend first, so g_kind is always read after the choice. signalWindowReady keeps its own
 * once flag.
 */
#include "platform/ui/backend.h"

#include <unistd.h>

#include <cerrno>  // program_invocation_short_name
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ui/automation/automation_server.h"
#ifdef VELNOR_UI_HAVE_GTK
#include "platform/ui/gtk/gtk_backend.h"
#endif

namespace velnor::ui {
namespace {

std::once_flag g_once;
std::once_flag g_ready_once;

BackendKind g_kind = BackendKind::Headless;

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Ends the program before its first window: one that runs without a window
// nobody asked for is a process nobody can see or close.
[[noreturn]] void refuseToStart(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
  // _exit runs no atexit handlers and flushes no stdio buffers, so stderr is flushed here first.
  std::fflush(stderr);
  _exit(kNoDisplayExitStatus);
}

void chooseBackend() {
  const char* choice = std::getenv("VELNOR_UI");
  const std::string wanted = choice != nullptr ? choice : "";
  if (wanted.empty() && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
    refuseToStart(
        "no display (neither DISPLAY nor WAYLAND_DISPLAY is set); to run headless, set "
        "VELNOR_UI=headless");
  }
  // An unset VELNOR_UI reaches this point only with a display variable set, and then gtk must
  // start; otherwise the process ends with a hint about running headless.
  if (wanted.empty() || wanted == "gtk") {
    std::string error;
#ifdef VELNOR_UI_HAVE_GTK
    if (gtk::start(&error)) {
      g_kind = BackendKind::Gtk;
    }
#else
    error = "the GTK backend is not built";
#endif
    if (g_kind != BackendKind::Gtk) {
      refuseToStart(wanted.empty() ? error + "; to run headless, set VELNOR_UI=headless"
                                   : "VELNOR_UI=gtk, but " + error);
    }
  } else if (wanted != "headless") {
    refuseToStart("unknown VELNOR_UI \"" + wanted + "\" (headless or gtk)");
  }
  // This runs for both backends. A socket that fails to start leaves the program running without
  // automation.
  const char* socket_path = std::getenv("VELNOR_UI_AUTOMATION");
  if (socket_path != nullptr && *socket_path != '\0') {
    std::string error;
    if (!startAutomationServer(socket_path, &error)) {
      std::fprintf(stderr, "velnor ui: automation socket %s: %s\n", socket_path, error.c_str());
    }
  }
}

}  // namespace

void ensureBackend() {
  std::call_once(g_once, chooseBackend);
}

void signalWindowReady() {
  std::call_once(g_ready_once, [] {
    const char* value = std::getenv("VELNOR_UI_READY_FD");
    if (value == nullptr || *value == '\0') {
      return;
    }
    char* end = nullptr;
    const long fd = std::strtol(value, &end, 10);
    if (*end != '\0' || fd < 0 || fd > 1024 * 1024) {
      std::fprintf(stderr, "velnor ui: VELNOR_UI_READY_FD \"%s\" is no descriptor\n", value);
      return;
    }
    static const char kReady[] = "ready\n";
    ssize_t n;
    while ((n = write(static_cast<int>(fd), kReady, sizeof kReady - 1)) < 0 && errno == EINTR) {
    }
    if (n < 0) {
      std::fprintf(stderr, "velnor ui: VELNOR_UI_READY_FD %ld: %s\n", fd, std::strerror(errno));
    }
    close(static_cast<int>(fd));
  });
}

BackendKind backendKind() {
  ensureBackend();
  return g_kind;
}

std::optional<RECT> screenRect(HWND window) {
#ifdef VELNOR_UI_HAVE_GTK
  // backendKind runs the chooser if it has not run yet, so a call made before any window still
  // settles the backend first.
  if (backendKind() == BackendKind::Gtk) {
    return gtk::screenRectOf(window);
  }
#endif
  (void)window;
  return std::nullopt;
}

}  // namespace velnor::ui
