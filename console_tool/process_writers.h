// The tool's two writers, standard output's and the log's (see
// console_output.h and log_output.h), made together on first use and never
// destroyed: their threads outlive statics. At exit each writes what is
// still pending.
#pragma once

#include <unistd.h>

#include "console_tool/batched_writer.h"

struct ProcessWriters {
  BatchedWriter console{STDOUT_FILENO};
  BatchedWriter log{-1};  // retargeted while a log file is open
};

ProcessWriters& processWriters();
