#include "platform/ui/automation/automation_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/ui/automation/automation_protocol.h"

namespace velnor::ui {
namespace {

constexpr std::size_t kMaxLine = 64 * 1024;
// Connections served at once, each on a thread of its own; a test drives a
// program through one or two. Further ones are refused with an err line.
constexpr int kMaxServed = 32;

// One listening socket's state, shared by its accept loop and the threads
// serving its connections.
struct ServerState {
  explicit ServerState(const AutomationServerOptions& chosen) : options(chosen) {}
  const AutomationServerOptions options;
  std::atomic<int> served{0};
};

std::mutex g_path_mutex;
std::string g_path;  // guarded by g_path_mutex: the socket to remove at exit

void removeSocket() {
  std::lock_guard lock(g_path_mutex);
  if (!g_path.empty()) {
    unlink(g_path.c_str());
  }
}

// Waits until `fd` is ready for `events` (or has hung up, or failed); false
// when the deadline comes first.
bool readyBefore(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && errno != EINTR) {
      return true;  // the next recv or send reports what is wrong with the socket
    }
  }
}

// Writes the whole reply within `limit`; false when the client has not taken
// it by then (it does not read) or the socket failed.
bool sendWithin(int fd, const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && readyBefore(fd, POLLOUT, deadline)) {
      continue;
    }
    return false;
  }
  return true;
}

// True once the client has closed its end. A client that only shut down its
// writing half (POLLIN with EOF, POLLRDHUP) may still read the reply, so only
// a full hang-up or an error counts.
bool clientHungUp(int fd) {
  pollfd p{fd, 0, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

void serveConnection(const std::shared_ptr<ServerState>& server, int fd) {
  const automation::RequestContext context{server->options.max_wait,
                                           [fd] { return clientHungUp(fd); }};
  std::string buffer;
  char chunk[4096];
  // The idle time runs while no request is being answered; a part of a line
  // is no request, so a trickle of bytes does not keep the connection.
  auto idle_deadline = std::chrono::steady_clock::now() + server->options.idle_limit;
  for (;;) {
    const std::size_t newline = buffer.find('\n');
    if (newline != std::string::npos) {
      const std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      if (!sendWithin(fd, automation::executeCommand(line, context), server->options.send_limit)) {
        break;
      }
      idle_deadline = std::chrono::steady_clock::now() + server->options.idle_limit;
      continue;
    }
    if (buffer.size() > kMaxLine) {
      sendWithin(fd, "err line too long\n", server->options.send_limit);
      break;
    }
    // Idle for too long: closed without a line, as no request waits for one.
    if (!readyBefore(fd, POLLIN, idle_deadline)) {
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
  server->served.fetch_sub(1);
}

// A connection that is not served is told why, as a request's reply would,
// and closed; a client that does not read cannot hold up the loop.
void refuse(int fd, const char* why) {
  send(fd, why, std::strlen(why), MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
}

// Serves `fd` on a thread of its own, or refuses it when too many are
// served or no thread can be started (out of threads or memory for now).
void startServing(const std::shared_ptr<ServerState>& server, int fd) {
  if (server->served.fetch_add(1) >= kMaxServed) {
    server->served.fetch_sub(1);
    refuse(fd, "err busy: too many automation connections\n");
    return;
  }
  try {
    std::thread(serveConnection, server, fd).detach();
  } catch (const std::system_error&) {
    server->served.fetch_sub(1);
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

void acceptLoop(const std::shared_ptr<ServerState>& server, int listener) {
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
    startServing(server, fd);
  }
}

}  // namespace

bool startAutomationServer(const std::string& path, std::string* error) {
  return startAutomationServer(path, AutomationServerOptions{}, error);
}

bool startAutomationServer(const std::string& path, const AutomationServerOptions& options,
                           std::string* error) {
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
  // bind creates the node with the socket's own mode less the umask, so the
  // mode set on the socket before bind is the node's from its first moment:
  // it never exists readable or writable by others. A umask that took the
  // owner's bits too is undone afterwards, which gives nobody else access.
  struct stat node {};
  if (fchmod(listener, 0600) != 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = std::strerror(errno);
    close(listener);
    return false;
  }
  if (lstat(path.c_str(), &node) != 0 ||
      ((node.st_mode & 0777) != 0600 && chmod(path.c_str(), 0600) != 0) ||
      listen(listener, 8) != 0) {
    *error = std::strerror(errno);
    close(listener);
    unlink(path.c_str());
    return false;
  }
  const auto server = std::make_shared<ServerState>(options);
  try {
    std::thread(acceptLoop, server, listener).detach();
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
