// The log file's lines, written by a writer thread of their own (see
// BatchedWriter): each write holds whole lines only, so a run that is killed
// leaves a log of complete lines. The log's FILE is opened and closed by the
// front end; the writer writes to its descriptor, and its stdio buffer is
// never used.
#pragma once

#include <cstddef>
#include <cstdio>

#include "console_tool/console_state.h"

// Sends later log lines to `file`'s descriptor, which the file keeps open
// until stopLogOutput has returned. REQUIRES: logLock.
void startLogOutput(std::FILE* file) VELNOR_REQUIRES(logLock);

// Writes the lines handed over so far, then drops later ones until the next
// start. REQUIRES: logLock.
void stopLogOutput() VELNOR_REQUIRES(logLock);

// Whether a log is being written, read without logLock: a frame is
// formatted as a log line only then (and handed over only if loggingOn,
// under logLock, still says so).
bool logOutputStarted();

// Hands whole lines over for the log. REQUIRES: logLock.
void logOutput(const char* lines, std::size_t size) VELNOR_REQUIRES(logLock);

// The tool is about to send a frame: the next lines handed over, its answer
// as a rule, are written at once.
void expectLogAnswer();

// Writes the lines handed over so far before it returns, from the calling
// thread.
void flushLogOutput();
