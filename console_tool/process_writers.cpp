/*
 * Builds both writers on the first call and never frees them; the exit handler writes the log's
 * pending lines before the console's.
 */
#include "console_tool/process_writers.h"

#include <cstdlib>

ProcessWriters& processWriters() {
  static ProcessWriters* const instance = [] {
    auto* writers = new ProcessWriters;
    std::atexit([] {
      processWriters().log.flushAtExit();
      processWriters().console.flushAtExit();
    });
    return writers;
  }();
  return *instance;
}
