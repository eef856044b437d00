/*
 * Routes console text through the process-wide console BatchedWriter; each function forwards to
 * one of its methods.
 */
#include "console_tool/console_output.h"

#include "console_tool/process_writers.h"

namespace {

BatchedWriter& output() {
  return processWriters().console;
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
