#include "platform/ui/backend.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ui/automation_server.h"

namespace velnor::ui {
namespace {

std::once_flag g_once;
std::once_flag g_ready_once;

void chooseBackend() {
  const char* choice = std::getenv("VELNOR_UI");
  if (choice != nullptr && std::strcmp(choice, "gtk") == 0) {
    std::fprintf(stderr, "velnor ui: the GTK backend is not built; using the headless backend\n");
  } else if (choice != nullptr && *choice != '\0' && std::strcmp(choice, "headless") != 0) {
    std::fprintf(stderr, "velnor ui: unknown VELNOR_UI \"%s\"; using the headless backend\n",
                 choice);
  }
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
  return BackendKind::Headless;
}

}  // namespace velnor::ui
