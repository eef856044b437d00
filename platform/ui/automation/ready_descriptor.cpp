/*
 * Writes "ready\n" once to the descriptor named by $VELNOR_UI_READY_FD and then closes it.
 * std::call_once makes every later or concurrent call return without acting, even when the first
 * call found no variable or its write failed.
 */
#include "platform/ui/automation/ready_descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velnor::ui::automation {
namespace {

std::once_flag g_ready_once;

}  // namespace

void signalWindowReady() {
  std::call_once(g_ready_once, [] {
    const char* value = std::getenv("VELNOR_UI_READY_FD");
    if (value == nullptr || *value == '\0') {
      return;
    }
    char* end = nullptr;
    const long fd = std::strtol(value, &end, 10);
    // A value with trailing text such as "7x", a negative value or one above 1048576 is refused,
    // and no descriptor is touched.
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

}  // namespace velnor::ui::automation
