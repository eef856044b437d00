// Console input over termios and poll(). On a terminal the tool stays in raw
// mode and edits prompt lines itself. Key reads and line reads are kept apart:
// a line read takes a whole line from the input, and what a prompt leaves of
// it waits for the next line read, never for the key reader.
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

enum class Mode { kUntouched, kRaw };

// Written once by init on the console thread before any handler can run.
bool initialised = false;
bool isTerminal = false;
termios savedTerminal{};
termios rawTerminal{};
int stopPipe[2] = {-1, -1};

// Read by the signal handlers.
volatile sig_atomic_t stopSignal = 0;
volatile sig_atomic_t currentMode = static_cast<sig_atomic_t>(Mode::kUntouched);

// Console thread only. Key reads and line reads are two streams, as on a
// console whose keys are read apart from standard input: `keys` holds bytes
// read from the input and not yet taken; `line` holds what is left of the
// last line that a line read took from it. The key reader never sees the
// rest of a line, and a line read never takes keys typed after its Enter.
unsigned char keys[4096];
std::size_t keyHead = 0;
std::size_t keyTail = 0;
unsigned char line[4096];
std::size_t lineHead = 0;
std::size_t lineTail = 0;
bool endOfInput = false;

// What readKey gives for a whole escape sequence (cursor and function keys,
// Alt with a key, a lone Escape): one key that carries no command.
constexpr int kEscapeKey = 0x100;
// How long the next byte of an escape sequence may take after the one before
// it. A terminal sends a sequence in one piece, but a slow remote link can
// split it; half a second is what interactive terminal programs customarily
// wait. A longer wait only costs a key typed right after a lone Escape,
// which is then taken as Alt with that key; a rest that comes later still is
// recognised by its form (below) and dropped.
constexpr int kEscapeRestMs = 500;

// Where the key reader stands in an escape sequence. It outlives one key
// read, so that the rest of a sequence that came after the wait is still
// known for what it is: after a lone Escape, '[' or 'O' starts the rest of a
// CSI or SS3 sequence, and a CSI that had not ended goes on with its
// parameter bytes up to its final byte.
enum class Sequence { kNone, kEscape, kCsi, kSs3 };
Sequence sequence = Sequence::kNone;
// The key of the sequence in progress was given already, when its next byte
// did not come in time; what follows of it gives no key of its own.
bool sequenceKeyGiven = false;

void setMode(Mode mode) {
  if (!isTerminal || static_cast<Mode>(currentMode) == mode)
    return;
  // Once stopping, the terminal stays as it was found.
  if (stopSignal != 0 && mode != Mode::kUntouched)
    return;
  tcsetattr(kInputFd, TCSANOW, mode == Mode::kRaw ? &rawTerminal : &savedTerminal);
  currentMode = static_cast<sig_atomic_t>(mode);
}

// Async-signal-safe.
void restoreFromHandler() {
  if (isTerminal && static_cast<Mode>(currentMode) != Mode::kUntouched) {
    tcsetattr(kInputFd, TCSANOW, &savedTerminal);
    currentMode = static_cast<sig_atomic_t>(Mode::kUntouched);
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
  if (mode != Mode::kUntouched && stopSignal == 0) {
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

// Reads what is available into the key buffer, waiting up to timeout_ms
// (-1: without limit) for something to come. False when nothing was added.
bool fill(int timeout_ms) {
  if (keyHead < keyTail)
    return true;
  keyHead = keyTail = 0;
  if (endOfInput)
    return false;
  if (!waitForInput(timeout_ms))
    return false;
  for (;;) {
    const ssize_t n = read(kInputFd, keys, sizeof keys);
    if (n > 0) {
      keyTail = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR && stopSignal == 0)
      continue;
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
      endOfInput = true;
    return false;
  }
}

// The next input byte without taking it, waiting up to timeout_ms; -1 when
// none came.
int peekByte(int timeout_ms) {
  if (keyHead >= keyTail && !fill(timeout_ms))
    return -1;
  return keys[keyHead];
}

// The next key: one byte, or kEscapeKey for an escape sequence (ESC [
// parameters final, ESC O x, ESC with one other byte, or ESC alone), also for
// the late rest of one. -1 when no byte came within timeout_ms.
int readKey(int timeout_ms) {
  bool took = false;  // a byte of this key was taken
  for (;;) {
    const bool inSequence = took && sequence != Sequence::kNone;
    const int c = peekByte(inSequence ? kEscapeRestMs : timeout_ms);
    if (c < 0) {
      if (!inSequence)
        return -1;
      // Late: the sequence so far is the key; its rest stays recognisable.
      sequenceKeyGiven = true;
      return kEscapeKey;
    }
    switch (sequence) {
      case Sequence::kNone:
        ++keyHead;
        if (c != 0x1B)
          return c;
        took = true;
        sequence = Sequence::kEscape;
        sequenceKeyGiven = false;
        continue;
      case Sequence::kEscape:
        if (c == '[' || c == 'O') {
          ++keyHead;
          took = true;
          sequence = c == '[' ? Sequence::kCsi : Sequence::kSs3;
          continue;
        }
        if (!sequenceKeyGiven && c >= 0x20 && c < 0x7F) {  // Alt with a key
          ++keyHead;
          sequence = Sequence::kNone;
          return kEscapeKey;
        }
        break;
      case Sequence::kCsi:
        if (c >= 0x20 && c <= 0x3F) {  // parameter and intermediate bytes
          ++keyHead;
          took = true;
          continue;
        }
        if (c >= 0x40 && c <= 0x7E) {  // the final byte
          ++keyHead;
          sequence = Sequence::kNone;
          return kEscapeKey;
        }
        break;
      case Sequence::kSs3:
        if (c >= 0x20 && c < 0x7F) {
          ++keyHead;
          sequence = Sequence::kNone;
          return kEscapeKey;
        }
        break;
    }
    // The sequence ended before this byte, which stays to be read as a key.
    sequence = Sequence::kNone;
    if (!sequenceKeyGiven)
      return kEscapeKey;
  }
}

// Echo of line input goes to the terminal itself, as the terminal's own
// line editing would put it, whatever standard output is.
void echo(const char* text, std::size_t size) {
  ssize_t ignored = write(kInputFd, text, size);
  (void)ignored;
}

// Takes one line from the key stream into `line`, up to Enter (carriage
// return or newline), which lands as '\n' at its end; escape sequences are
// dropped. On a terminal the line is echoed and edited here (backspace,
// Ctrl+U), since the terminal stays in raw mode; from a pipe or file the
// bytes are taken as they are. Keys typed after Enter stay keys. False when
// the input ended (or a stop signal came) before any byte.
bool readLineIntoBuffer() {
  lineHead = lineTail = 0;
  for (;;) {
    const int c = readKey(-1);
    if (c < 0)
      return lineTail > 0;
    if (c == kEscapeKey)
      continue;
    if (c == '\r' || c == '\n') {
      line[lineTail++] = '\n';
      if (isTerminal)
        echo("\n", 1);
      else if (c == '\r' && keyHead < keyTail && keys[keyHead] == '\n')
        ++keyHead;  // a CR LF line end from a file
      return true;
    }
    if (!isTerminal) {
      if (lineTail < sizeof line - 1)
        line[lineTail++] = static_cast<unsigned char>(c);
    } else if (c == 0x7F || c == 0x08) {
      if (lineTail > 0) {
        --lineTail;
        echo("\b \b", 3);
      }
    } else if (c == 0x15) {  // Ctrl+U: the whole line
      for (; lineTail > 0; --lineTail)
        echo("\b \b", 3);
    } else if (c >= 0x20 && lineTail < sizeof line - 1) {
      line[lineTail++] = static_cast<unsigned char>(c);
      const char byte = static_cast<char>(c);
      echo(&byte, 1);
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
  setMode(Mode::kRaw);
}

void velnorConsoleRestore() {
  setMode(Mode::kUntouched);
}

int velnorConsoleStopSignal() {
  return stopSignal;
}

int _kbhit() {
  velnorConsoleInit();
  if (keyHead < keyTail)
    return 1;
  setMode(Mode::kRaw);
  return fill(0) ? 1 : 0;
}

int _getch() {
  velnorConsoleInit();
  setMode(Mode::kRaw);
  const int key = readKey(-1);
  return key == kEscapeKey ? 0 : key;
}

int velnorConsolePeekLineChar() {
  velnorConsoleInit();
  if (lineHead >= lineTail) {
    setMode(Mode::kRaw);
    if (!readLineIntoBuffer())
      return -1;
  }
  return line[lineHead];
}

int velnorConsoleGetLineChar() {
  const int c = velnorConsolePeekLineChar();
  if (c >= 0)
    ++lineHead;
  return c;
}

void velnorConsoleDiscardLine() {
  while (lineHead < lineTail) {
    const unsigned char c = line[lineHead++];
    if (c == '\n' || c == '\r')
      break;
  }
}
