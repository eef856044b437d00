// Console input over termios and poll(). On a terminal the tool stays in raw
// mode and edits prompt lines itself. One input buffer serves key reads and
// line reads alike, so a key typed ahead of a prompt, or the rest of a line
// after a number, is seen by whichever read comes next.
#include "platform/win32/console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kInputFd = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

enum class Mode { untouched, raw };

// Written once by init on the console thread before any handler can run.
bool initialised = false;
bool isTerminal = false;
termios savedTerminal{};
termios rawTerminal{};
int stopPipe[2] = {-1, -1};

// Read by the signal handlers.
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t currentMode = static_cast<sig_atomic_t>(Mode::untouched);

// Console thread only.
unsigned char buffer[4096];
std::size_t head = 0;
std::size_t tail = 0;
bool endOfInput = false;

void setMode(Mode mode) {
  if (!isTerminal || static_cast<Mode>(currentMode) == mode)
    return;
  // Once stopping, the terminal stays as it was found.
  if (stopSignal != 0 && mode != Mode::untouched)
    return;
  tcsetattr(kInputFd, TCSANOW, mode == Mode::raw ? &rawTerminal : &savedTerminal);
  currentMode = static_cast<sig_atomic_t>(mode);
}

// Async-signal-safe.
void restoreFromHandler() {
  if (isTerminal && static_cast<Mode>(currentMode) != Mode::untouched) {
    tcsetattr(kInputFd, TCSANOW, &savedTerminal);
    currentMode = static_cast<sig_atomic_t>(Mode::untouched);
  }
}

void onStopSignal(int signo) {
  const int saved_errno = errno;
  restoreFromHandler();
  if (stopSignal != 0)
    _exit(128 + signo);
  stopSignal = signo;
  if (stopPipe[1] >= 0) {
    const char byte = 1;
    ssize_t ignored = write(stopPipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void onSuspend(int) {
  const int saved_errno = errno;
  const Mode mode = static_cast<Mode>(currentMode);
  restoreFromHandler();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued: take the terminal again as it was.
  struct sigaction action {};
  action.sa_handler = onSuspend;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  if (mode != Mode::untouched && stopSignal == 0) {
    tcsetattr(kInputFd, TCSANOW, &rawTerminal);
    currentMode = static_cast<sig_atomic_t>(mode);
  }
  errno = saved_errno;
}

void restoreAtExit() {
  velnorConsoleRestore();
}

// Waits until input or a stop signal is there; false on a stop signal.
bool waitForInput(int timeout_ms) {
  pollfd fds[2] = {{kInputFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
  for (;;) {
    if (stopSignal != 0)
      return false;
    const int n = poll(fds, stopPipe[0] >= 0 ? 2 : 1, timeout_ms);
    if (n < 0 && errno == EINTR)
      continue;
    if (stopSignal != 0)
      return false;
    return n > 0 && fds[0].revents != 0;
  }
}

// Reads what is available into the buffer (blocking until something is,
// unless `wait` is false). False when nothing was added.
bool fill(bool wait) {
  if (head < tail)
    return true;
  head = tail = 0;
  if (endOfInput)
    return false;
  if (!waitForInput(wait ? -1 : 0))
    return false;
  for (;;) {
    const ssize_t n = read(kInputFd, buffer, sizeof buffer);
    if (n > 0) {
      tail = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR && stopSignal == 0)
      continue;
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
      endOfInput = true;
    return false;
  }
}

// Echo of line input goes to the terminal itself, as the terminal's own
// line editing would put it, whatever standard output is.
void echo(const char* text, std::size_t size) {
  ssize_t ignored = write(kInputFd, text, size);
  (void)ignored;
}

// Reads one line from the terminal in raw mode with echo and simple editing
// (backspace, Ctrl+U), ended by Enter. Doing the editing here rather than in
// the terminal's canonical mode means a key that arrives before the prompt's
// read starts is still taken the same way. The line lands in the buffer
// with a '\n' at its end; bytes after Enter stay pending unechoed.
bool readEditedLine() {
  head = tail = 0;
  unsigned char chunk[256];
  for (;;) {
    if (!waitForInput(-1))
      return false;
    const ssize_t n = read(kInputFd, chunk, sizeof chunk);
    if (n == 0) {
      endOfInput = true;
      return tail > 0;
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      endOfInput = true;
      return tail > 0;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char c = chunk[i];
      if (c == '\r' || c == '\n') {
        buffer[tail++] = '\n';
        echo("\n", 1);
        // Whatever came after Enter waits for the next read.
        for (ssize_t j = i + 1; j < n && tail < sizeof buffer; ++j)
          buffer[tail++] = chunk[j];
        return true;
      }
      if (c == 0x7F || c == 0x08) {
        if (tail > 0) {
          --tail;
          echo("\b \b", 3);
        }
      } else if (c == 0x15) {  // Ctrl+U: the whole line
        for (; tail > 0; --tail)
          echo("\b \b", 3);
      } else if (c >= 0x20 && tail < sizeof buffer - 1) {
        buffer[tail++] = c;
        echo(reinterpret_cast<const char*>(&c), 1);
      }
    }
  }
}

}  // namespace

void velnorConsoleInit() {
  if (initialised)
    return;
  initialised = true;
  if (pipe(stopPipe) == 0) {
    for (int fd : stopPipe) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  } else {
    stopPipe[0] = stopPipe[1] = -1;
  }
  isTerminal = isatty(kInputFd) && tcgetattr(kInputFd, &savedTerminal) == 0;
  if (isTerminal) {
    rawTerminal = savedTerminal;
    rawTerminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    rawTerminal.c_lflag |= ISIG;
    rawTerminal.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    rawTerminal.c_cc[VMIN] = 1;
    rawTerminal.c_cc[VTIME] = 0;
  }
  std::atexit(restoreAtExit);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signo : kStopSignals)
    sigaddset(&action.sa_mask, signo);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns
  for (int signo : kStopSignals)
    sigaction(signo, &action, nullptr);
  if (isTerminal) {
    struct sigaction suspend {};
    suspend.sa_handler = onSuspend;
    sigemptyset(&suspend.sa_mask);
    sigaction(SIGTSTP, &suspend, nullptr);
  }
  setMode(Mode::raw);
}

void velnorConsoleRestore() {
  setMode(Mode::untouched);
}

int velnorConsoleStopSignal() {
  return stopSignal;
}

int _kbhit() {
  velnorConsoleInit();
  if (head < tail)
    return 1;
  setMode(Mode::raw);
  return fill(false) ? 1 : 0;
}

int _getch() {
  velnorConsoleInit();
  if (head >= tail) {
    setMode(Mode::raw);
    if (!fill(true))
      return -1;
  }
  return buffer[head++];
}

int velnorConsolePeekLineChar() {
  velnorConsoleInit();
  if (head >= tail) {
    setMode(Mode::raw);
    if (!(isTerminal ? readEditedLine() : fill(true)))
      return -1;
  }
  return buffer[head];
}

int velnorConsoleGetLineChar() {
  const int c = velnorConsolePeekLineChar();
  if (c >= 0)
    ++head;
  return c;
}

void velnorConsoleDiscardLine() {
  while (head < tail) {
    const unsigned char c = buffer[head++];
    if (c == '\n' || c == '\r')
      break;
  }
}
