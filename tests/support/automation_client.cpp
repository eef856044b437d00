/*
 * Connects to a program's automation socket once the program has written a ready line on a
 * separate descriptor, then exchanges line-based requests and replies. request keeps bytes left
 * over after a reply in buffer_, so a line split across reads, or data read past a reply's end, is
 * not lost. Before sending, it reconnects when the program has closed an idle connection;
 * closedByProgram checks this only while buffer_ is empty. A reply ends at a line that is exactly
 * "ok" or that starts with "err".
 */
#include "tests/support/automation_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace test_support {

AutomationClient::~AutomationClient() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

// After fdopen succeeds, the stream owns ready_fd and fclose closes it; if fdopen fails, the
// descriptor is closed directly. The line must be exactly "ready\n", and a longer line is cut at
// the 16-byte buffer and fails the compare.
bool AutomationClient::connectWhenReady(int ready_fd, const std::string& socket_path) {
  char line[16] = {};
  FILE* stream = fdopen(ready_fd, "r");
  if (stream == nullptr) {
    close(ready_fd);
    return false;
  }
  const bool is_ready =
      std::fgets(line, sizeof line, stream) != nullptr && std::strcmp(line, "ready\n") == 0;
  std::fclose(stream);
  if (!is_ready) {
    return false;
  }
  socket_path_ = socket_path;
  return connectSocket();
}

// socket_path_ is kept so that request can reconnect later. A path longer than sun_path is cut to
// fit, leaving room for the terminating zero.
bool AutomationClient::connectSocket() {
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path_.c_str(), sizeof address.sun_path - 1);
  return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Between requests the program sends nothing, so anything to read is the end
// of a connection it closed for being idle.
bool AutomationClient::closedByProgram() const {
  // A zero timeout means this never blocks. A readable socket whose peeked read returns 0 bytes is
  // at end of stream, and MSG_PEEK leaves any real data in place.
  pollfd p{fd_, POLLIN, 0};
  char c = 0;
  return poll(&p, 1, 0) == 1 && recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

std::vector<std::string> AutomationClient::request(const std::string& line) {
  const std::string out = line + "\n";
  if (fd_ >= 0 && buffer_.empty() && closedByProgram()) {
    close(fd_);
    connectSocket();
  }
  if (fd_ < 0 ||
      send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
    return {"err send failed"};
  }
  std::vector<std::string> reply;
  for (;;) {
    std::size_t newline;
    // Reads 4 KiB chunks until a whole line is buffered. An end of stream or an error closes the
    // reply with "err connection closed", so every reply still ends in an err line.
    while ((newline = buffer_.find('\n')) == std::string::npos) {
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        reply.push_back("err connection closed");
        return reply;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    reply.push_back(buffer_.substr(0, newline));
    buffer_.erase(0, newline + 1);
    // rfind at position 0 is a prefix test, so any line starting with "err" ends the reply, not
    // only "err" itself.
    if (reply.back() == "ok" || reply.back().rfind("err", 0) == 0) {
      return reply;
    }
  }
}

}  // namespace test_support
