#include "platform/ui/automation_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/ui/automation_protocol.h"

namespace velnor::ui {
namespace {

constexpr std::size_t kMaxLine = 64 * 1024;
// Connections served at once, each on a thread of its own; a test drives a
// program through one or two. Further ones are refused with an err line.
constexpr int kMaxServed = 32;

std::atomic<int> g_served{0};

std::mutex g_path_mutex;
std::string g_path;  // guarded by g_path_mutex: the socket to remove at exit

void removeSocket() {
  std::lock_guard lock(g_path_mutex);
  if (!g_path.empty()) {
    unlink(g_path.c_str());
  }
}

bool writeAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void serveConnection(int fd) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const std::size_t newline = buffer.find('\n');
    if (newline != std::string::npos) {
      const std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      if (!writeAll(fd, automation::executeCommand(line))) {
        break;
      }
      continue;
    }
    if (buffer.size() > kMaxLine) {
      writeAll(fd, "err line too long\n");
      break;
    }
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  g_served.fetch_sub(1);
}

// A connection that is not served is told why, as a request's reply would,
// and closed; a client that does not read cannot hold up the loop.
void refuse(int fd, const char* why) {
  send(fd, why, std::strlen(why), MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
}

// Serves `fd` on a thread of its own, or refuses it when too many are
// served or no thread can be started (out of threads or memory for now).
void startServing(int fd) {
  if (g_served.fetch_add(1) >= kMaxServed) {
    g_served.fetch_sub(1);
    refuse(fd, "err busy: too many automation connections\n");
    return;
  }
  try {
    std::thread(serveConnection, fd).detach();
  } catch (const std::system_error&) {
    g_served.fetch_sub(1);
    refuse(fd, "err busy: no thread to serve the connection\n");
  }
}

// Errors of accept() that say nothing about the listener: out of
// descriptors or memory for now, or a connection that went wrong.
bool transientAcceptError(int error) {
  switch (error) {
    case EBADF:
    case EINVAL:
    case ENOTSOCK:
    case EOPNOTSUPP:
    case EFAULT:
      return false;
    default:
      return true;
  }
}

void acceptLoop(int listener) {
  // Out of descriptors, accept fails at once for as long as the shortage
  // lasts; waiting a little longer each time keeps the loop from spinning,
  // and the pending connection is taken once a descriptor is free again.
  constexpr auto kFirstBackoff = std::chrono::milliseconds(5);
  constexpr auto kLongestBackoff = std::chrono::milliseconds(500);
  auto backoff = kFirstBackoff;
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      if (!transientAcceptError(errno)) {
        return;
      }
      std::this_thread::sleep_for(backoff);
      backoff = std::min(backoff * 2, kLongestBackoff);
      continue;
    }
    backoff = kFirstBackoff;
    startServing(fd);
  }
}

}  // namespace

bool startAutomationServer(const std::string& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    *error = "path empty or too long";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      *error = "exists and is not a socket";
      return false;
    }
    unlink(path.c_str());
  }
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(listener, 8) != 0) {
    *error = std::strerror(errno);
    close(listener);
    return false;
  }
  try {
    std::thread(acceptLoop, listener).detach();
  } catch (const std::system_error& failed) {
    *error = failed.what();
    close(listener);
    unlink(path.c_str());
    return false;
  }
  {
    std::lock_guard lock(g_path_mutex);
    g_path = path;
  }
  std::atexit(removeSocket);
  return true;
}

}  // namespace velnor::ui
