// Writing a whole text to a descriptor.
#pragma once

#include <string_view>
#include <system_error>

namespace velnor::posix {

// Writes all of `data` to `fd`, going on after short writes and EINTR.
// Returns the first error (an errno value in the generic category; EIO for
// a write that takes nothing).
std::error_code writeAll(int fd, std::string_view data);

}  // namespace velnor::posix
