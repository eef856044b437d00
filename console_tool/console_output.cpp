#include "console_tool/console_output.h"

#include <cstdlib>

#include "console_tool/batched_writer.h"

namespace {

BatchedWriter& output() {
  // Never destroyed: the writer thread outlives statics. Exit writes what
  // is still pending.
  static BatchedWriter* instance = [] {
    auto* writer = new BatchedWriter(1);
    std::atexit([] { output().flushAtExit(); });
    return writer;
  }();
  return *instance;
}

}  // namespace

void consoleOutput(const char* text, std::size_t size) {
  output().hand(text, size);
}

void expectConsoleAnswer() {
  output().expectAnswer();
}

void flushConsoleOutput() {
  output().flush();
}
