// The pollable half of a thread queue's wake: an eventfd written with every
// wake, so a drawing backend's loop can poll it beside its own sources, and
// the waits of a thread that go through its backend loop when it has one.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/ui/ui_model.h"

namespace velnor::ui::detail {

void openWakeFd(ThreadQueue& queue) {
  queue.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void closeWakeFd(ThreadQueue& queue) {
  if (queue.wake_fd >= 0) {
    close(queue.wake_fd);
    queue.wake_fd = -1;
  }
}

void signalWakeFd(ThreadQueue& queue) {
  if (queue.wake_fd >= 0) {
    const std::uint64_t one = 1;
    // A full counter (never in practice) or EAGAIN still leaves it readable.
    while (write(queue.wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

void drainWakeFd(ThreadQueue& queue) {
  if (queue.wake_fd >= 0) {
    std::uint64_t count;
    while (read(queue.wake_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
}

void waitForQueueWake(ThreadQueue& queue, DWORD ms) {
  if (queue.loop != nullptr) {
    queue.loop->waitWake(queue.wake_fd, ms);
    drainWakeFd(queue);
    return;
  }
  WaitForSingleObject(queue.wake, ms);
}

DWORD waitHandlesOrWake(ThreadQueue& queue, DWORD count, const HANDLE* handles, DWORD ms) {
  if (queue.loop != nullptr) {
    const DWORD result = queue.loop->waitHandles(queue.wake_fd, count, handles, ms);
    drainWakeFd(queue);
    return result;
  }
  std::vector<HANDLE> all(handles, handles + count);
  all.push_back(queue.wake);
  return WaitForMultipleObjects(static_cast<DWORD>(all.size()), all.data(), FALSE, ms);
}

}  // namespace velnor::ui::detail

namespace velnor::ui::view {

void setGuiLoop(GuiLoop* loop) {
  detail::currentQueue()->loop = loop;
}

}  // namespace velnor::ui::view
