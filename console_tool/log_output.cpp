#include "console_tool/log_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "console_tool/batched_writer.h"

namespace {

std::atomic<bool> started{false};

BatchedWriter& writer() {
  // Never destroyed: the writer thread outlives statics. Exit writes the
  // lines still pending.
  static BatchedWriter* instance = [] {
    auto* w = new BatchedWriter(-1);
    std::atexit([] { writer().flushAtExit(); });
    return w;
  }();
  return *instance;
}

void closeDescriptor(int fd) {
  if (fd >= 0)
    close(fd);
}

}  // namespace

void startLogOutput(std::FILE* file) {
  const int fd = file != nullptr ? fcntl(fileno(file), F_DUPFD_CLOEXEC, 0) : -1;
  closeDescriptor(writer().retarget(fd));
  started.store(fd >= 0, std::memory_order_release);
}

void stopLogOutput() {
  started.store(false, std::memory_order_release);
  closeDescriptor(writer().retarget(-1));
}

bool logOutputStarted() {
  return started.load(std::memory_order_acquire);
}

void logOutput(const char* lines, std::size_t size) {
  writer().hand(lines, size);
}

void expectLogAnswer() {
  writer().expectAnswer();
}

void flushLogOutput() {
  writer().flush();
}
