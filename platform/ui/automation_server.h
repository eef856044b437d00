// The automation server: listens on a Unix socket and answers the line
// protocol of platform/ui/automation_protocol.h, one thread per connection
// and a bounded number of connections at once: one more, or one for which no
// thread can be started, gets an "err busy: ..." line and is closed.
// The socket is made readable and writable by its user only.
#pragma once

#include <string>

namespace velnor::ui {

// Starts listening at `path` (an existing socket there is replaced; any other
// file is left alone and reported). Returns false with a reason on failure.
bool startAutomationServer(const std::string& path, std::string* error);

}  // namespace velnor::ui
