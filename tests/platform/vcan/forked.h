// A participant process for the hostile-bytes tests: forked, waited for with
// a bound, and killed if a test leaves it running.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "tests/support/child_process.h"

namespace vcan_test {

// A forked process running `body`, waited for with a bound; killed and
// collected if the test leaves it running.
class Forked {
 public:
  template <typename Body>
  explicit Forked(Body body) {
    pid_ = fork();
    if (pid_ == 0) {
      _exit(body());
    }
    pidfd_ = pid_ > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)) : -1;
  }
  ~Forked() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) {
      close(pidfd_);
    }
  }
  Forked(const Forked&) = delete;
  Forked& operator=(const Forked&) = delete;

  bool started() const { return pid_ > 0 && pidfd_ >= 0; }
  pid_t pid() const { return pid_; }

  // Its wait status, or nothing when it still runs after the bound.
  std::optional<int> wait() {
    pollfd ended{pidfd_, POLLIN, 0};
    int ms = static_cast<int>(velnor_test::kChildTimeout.count());
    if (!status_ && poll(&ended, 1, ms) == 1) {
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) {
        status_ = status;
      }
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<int> status_;
};

}  // namespace vcan_test
