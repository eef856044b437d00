// The automation server: listens on a Unix socket and answers the line
// protocol of platform/ui/automation/automation_protocol.h, one thread per connection
// and a bounded number of connections at once: one more, or one for which no
// thread can be started, gets an "err busy: ..." line and is closed.
// A connection whose client sends no request for a while, or does not take
// a reply within a bounded time, is closed, and a wait ends when its client
// hangs up, so a client that has gone or never reads does not keep its place. The socket is
// readable and writable by its user only, from the moment it exists.
#pragma once

#include <chrono>
#include <string>

#include "platform/ui/automation/automation_protocol.h"

namespace velnor::ui {

// How long a connection may go without a request (a whole line) while none
// is being answered before it is closed. A test client sends its requests
// one after the other; a minute of silence means it has gone or hangs.
constexpr std::chrono::milliseconds kAutomationIdleLimit = std::chrono::minutes(1);

// How long a reply may take to be written whole before its connection is
// closed: a client that reads its replies takes each at once; one that never
// reads lets them pile up until the socket takes no more.
constexpr std::chrono::milliseconds kAutomationSendLimit = std::chrono::seconds(10);

struct AutomationServerOptions {
  std::chrono::milliseconds idle_limit = kAutomationIdleLimit;
  std::chrono::milliseconds send_limit = kAutomationSendLimit;
  std::chrono::milliseconds max_wait = automation::kMaxWait;  // the cap on wait requests
};

// Starts listening at `path` (an existing socket there is replaced; any other
// file is left alone and reported). Returns false with a reason on failure.
bool startAutomationServer(const std::string& path, std::string* error);
bool startAutomationServer(const std::string& path, const AutomationServerOptions& options,
                           std::string* error);

}  // namespace velnor::ui
