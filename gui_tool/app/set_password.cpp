#include "gui_tool/app/set_password.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "gui_tool/app/settings.h"

namespace trellan {
namespace {

// One line from fd without its line end; nullopt at end of input before
// any character. Reads byte by byte so nothing past the line is consumed.
std::optional<std::string> readLine(int fd) {
  std::string line;
  char c = 0;
  bool any = false;
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    any = true;
    if (c == '\n') {
      break;
    }
    line += c;
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  if (!any) {
    return std::nullopt;
  }
  return line;
}

// Echo off on a terminal for as long as the object lives. TCSANOW, not
// TCSAFLUSH: a flush would throw away a line already typed ahead (the
// repeated password), and the read after it would wait for ever.
class HiddenInput {
 public:
  explicit HiddenInput(int fd) : fd_(fd), tty_(tcgetattr(fd, &saved_) == 0) {
    if (tty_) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_lflag |= ECHONL;
      tcsetattr(fd_, TCSANOW, &quiet);
    }
  }
  ~HiddenInput() {
    if (tty_) {
      tcsetattr(fd_, TCSANOW, &saved_);
    }
  }
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

  // The prompt goes out only once echo is off, so nothing typed after it
  // is shown.
  std::optional<std::string> read(std::FILE* err, const char* prompt) {
    std::fputs(prompt, err);
    std::fflush(err);
    return readLine(fd_);
  }

 private:
  int fd_;
  termios saved_{};
  bool tty_;
};

void wipe(std::optional<std::string>& text) {
  if (text) {
    sodium_memzero(text->data(), text->size());
  }
}

}  // namespace

int runSetPassword(int in_fd, std::FILE* err, const std::string& path) {
  // The file is looked at before the password is asked for. The other
  // settings of a readable file are kept; a malformed file, or anything
  // but a regular file, is not overwritten, so nothing of it is lost.
  if (const velnor::Result<void> replaceable = settingsFileReplaceable(path); !replaceable.ok()) {
    std::fprintf(err, "trellan: %s; nothing stored\n", replaceable.message().c_str());
    return 1;
  }
  SettingsLoad existing = loadSettings(path);
  Settings settings;
  if (existing.usable() || existing.problem.find("sets no expertPassword") != std::string::npos) {
    settings = existing.settings;
  } else if (access(path.c_str(), F_OK) == 0) {
    std::fprintf(err, "trellan: %s; fix or remove it first, nothing stored\n",
                 existing.problem.c_str());
    return 1;
  }

  std::optional<std::string> password;
  if (isatty(in_fd)) {
    std::optional<std::string> again;
    {
      HiddenInput input(in_fd);
      password = input.read(err, "New expert password: ");
      again = input.read(err, "Repeat the password: ");
    }
    const bool same = password && again && *password == *again;
    wipe(again);
    if (!same) {
      wipe(password);
      std::fputs("trellan: the two passwords differ; nothing stored\n", err);
      return 1;
    }
  } else {
    password = readLine(in_fd);
  }
  if (!password || password->empty()) {
    wipe(password);
    std::fputs("trellan: an empty password is not allowed; nothing stored\n", err);
    return 1;
  }
  if (password->size() > kPasswordMaxChars) {
    std::fprintf(err, "trellan: only the first %zu characters of the password count\n",
                 kPasswordMaxChars);
  }
  const auto hash = hashPassword(*password);
  wipe(password);
  if (!hash) {
    std::fputs("trellan: the password could not be hashed; nothing stored\n", err);
    return 1;
  }
  settings.expertPasswordHash = *hash;
  if (const velnor::Result<void> saved = saveSettings(path, settings); !saved.ok()) {
    std::fprintf(err, "trellan: %s\n", saved.message().c_str());
    return 1;
  }
  std::fprintf(err, "trellan: expert password stored in %s\n", path.c_str());
  return 0;
}

}  // namespace trellan
