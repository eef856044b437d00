// The test side of a program's automation socket: waits for the program's
// ready line, connects, and sends one request at a time, collecting reply
// lines up to the closing "ok" or "err ...". The program closes a connection
// that has been silent for a while; the next request then connects again.
#pragma once

#include <string>
#include <vector>

namespace test_support {

class AutomationClient {
 public:
  AutomationClient() = default;
  AutomationClient(const AutomationClient&) = delete;
  AutomationClient& operator=(const AutomationClient&) = delete;
  ~AutomationClient();

  // Reads the ready line from `ready_fd` (closing it), then connects to the
  // socket at `socket_path`. False if either fails.
  bool connectWhenReady(int ready_fd, const std::string& socket_path);

  // The reply lines; the last is "ok" or begins with "err".
  std::vector<std::string> request(const std::string& line);

 private:
  bool connectSocket();
  bool closedByProgram() const;

  int fd_ = -1;
  std::string socket_path_;
  std::string buffer_;
};

}  // namespace test_support
