// Runs a program on a pseudo-terminal, as a person at a terminal would:
// keys are written to the terminal, everything the program prints (and the
// terminal echoes) is collected by a reader thread, and tests wait for texts
// to appear on a condition variable.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

class PtySession {
 public:
  // Starts `program` with `args` (argv[1..]) on a new pseudo-terminal. The
  // child inherits this process's environment.
  PtySession(const std::string& program, const std::vector<std::string>& args);
  // Ends the program if it still runs (SIGKILL) and collects it.
  ~PtySession();

  pid_t pid() const { return child_.pid(); }

  // Writes keys to the terminal.
  void type(const std::string& keys);

  // Waits until `text` appears after the read mark; returns the output from
  // the mark to the end of `text` and moves the mark there. On time-out (or
  // the end of output) returns nothing and adds a test failure that shows
  // the whole output.
  std::string expect(const std::string& text, int timeout_ms = 10000);

  // Everything printed so far, carriage returns removed.
  std::string output();

  // Waits for the program to end (its output closed) and returns its wait
  // status, or -1 on time-out.
  int waitExit(int timeout_ms = 10000);

  // The terminal's current settings as the program left them.
  termios terminalSettings();

 private:
  void readLoop();

  velnor_test::ChildProcess child_;
  int master_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;    // guarded by mutex_
  bool closed_ = false;   // guarded by mutex_: no more output
  std::size_t mark_ = 0;  // test thread only
  bool reaped_ = false;   // test thread only
  int status_ = 0;        // test thread only
};
