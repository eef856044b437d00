/*
 * Drives a program through a pseudo-terminal for end-to-end tests. The constructor starts the
 * child on a new terminal and starts a reader thread that appends everything read from the master
 * side to output_, with carriage returns dropped. It marks closed_ at end of output and wakes
 * waiters through changed_. The test thread writes keys with type, then calls expect, which waits
 * for a text after the read mark and moves the mark past it. waitExit waits for the output to
 * close before reaping the child once. The destructor kills a child that was not reaped, closes
 * the master and joins the reader, in that order.
 */
#include "tests/console_tool/pty_session.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include <optional>

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  velnor_test::ChildOptions options;
  options.on_terminal = true;
  std::string error;
  if (!child_.start(argv, options, &error)) {
    ADD_FAILURE() << "starting " << program << ": " << error;
    return;
  }
  master_ = child_.takeTerminal();
  // The thread is started only after master_ is set, since readLoop reads from it.
  reader_ = std::thread([this] { readLoop(); });
}

PtySession::~PtySession() {
  if (!reaped_) {
    child_.signal(SIGKILL);
    child_.wait();
  }
  if (master_ >= 0)
    close(master_);  // ends the reader if the child left children behind
  if (reader_.joinable())
    reader_.join();
}

void PtySession::readLoop() {
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(master_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // A read of zero or an error other than EINTR ends the loop for good. Waiters are woken so
    // that expect and waitExit stop waiting.
    if (n <= 0) {  // EIO once the child's side is closed
      closed_ = true;
      changed_.notify_all();
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] != '\r')
        output_.push_back(chunk[i]);
    }
    changed_.notify_all();
  }
}

void PtySession::type(const std::string& keys) {
  std::size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    ASSERT_GT(n, 0) << "write to the terminal failed";
    done += static_cast<std::size_t>(n);
  }
}

std::string PtySession::expect(const std::string& text, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t found = std::string::npos;
  // The predicate also returns on closed_, so a program that has ended fails at once instead of
  // waiting out the time-out.
  const bool ok = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    found = output_.find(text, mark_);
    return found != std::string::npos || closed_;
  });
  if (!ok || found == std::string::npos) {
    ADD_FAILURE() << "expected text did not appear: \"" << text << "\"\n--- output after mark:\n"
                  << output_.substr(mark_) << "\n--- end";
    return {};
  }
  const std::size_t end = found + text.size();
  std::string part = output_.substr(mark_, end - mark_);
  // The mark moves to the end of the match, so a second expect for the same text needs a later
  // occurrence.
  mark_ = end;
  return part;
}

std::string PtySession::output() {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

int PtySession::waitExit(int timeout_ms) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The child is reaped only after its output has closed, so all of its output has been read.
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return closed_; })) {
      return -1;
    }
  }
  // The wait status is kept, so later calls return it without waiting for the child again.
  if (!reaped_) {
    const std::optional<int> status = child_.wait();
    if (!status)
      return -1;
    status_ = *status;
    reaped_ = true;
  }
  return status_;
}

termios PtySession::terminalSettings() {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}
