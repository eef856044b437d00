/*
 * Routes log lines to the log writer from processWriters. Start and stop retarget that writer to
 * the FILE's descriptor or to -1, and started mirrors whether a descriptor is set, so
 * logOutputStarted can be read without logLock.
 */
#include "console_tool/log_output.h"

#include <atomic>

#include "console_tool/process_writers.h"

namespace {

std::atomic<bool> started{false};

BatchedWriter& writer() {
  return processWriters().log;
}

}  // namespace

void startLogOutput(std::FILE* file) {
  const int fd = file != nullptr ? fileno(file) : -1;
  writer().retarget(fd);
  started.store(fd >= 0, std::memory_order_release);
}

void stopLogOutput() {
  started.store(false, std::memory_order_release);
  writer().retarget(-1);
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
