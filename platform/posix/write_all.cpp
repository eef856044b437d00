/*
 * Calls write until every byte of data is taken, dropping the written prefix each time. EINTR
 * retries, and a write that takes zero bytes becomes EIO so the loop cannot spin forever.
 */
#include "platform/posix/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace velnor::posix {

std::error_code writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t wrote = ::write(fd, data.data(), data.size());
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote < 0)
      return std::error_code(errno, std::generic_category());
    if (wrote == 0)
      return std::make_error_code(std::errc::io_error);
    data.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace velnor::posix
