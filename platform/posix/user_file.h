// Opening a file a user named (a log, a data file, a settings or registry
// file) so that nothing but a plain file on a real file system is used, and
// the open itself never waits.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "platform/base/result.h"
#include "platform/posix/unique_fd.h"

namespace velnor::posix {

enum class UserFileMode {
  kRead,     // read from the start
  kReplace,  // write from an empty file, created when missing
  kAppend,   // read and append, created when missing
};

// Opens `name` as a plain file: a first look spares a device even the
// open, the open does not wait (a FIFO without a writer, a terminal), and
// the opened descriptor is checked again, so a name swapped after the first
// look is refused too. A symbolic link to a plain file is followed. A file
// to replace is emptied only once it is known to be plain. The descriptor
// is blocking and close-on-exec; a file created gets `create_mode` less the
// umask. A failure's code is the errno of the call that failed (ENOENT for
// a missing file); a name refused for being no plain file has no code.
Result<UniqueFd> openUserFd(const std::string& name, UserFileMode mode, mode_t create_mode = 0666);

// openUserFd as a stdio stream in binary mode; the caller closes it.
Result<std::FILE*> openUserFile(const std::string& name, UserFileMode mode);

// Why an open of openUserFd or openUserFile failed, as callers tell it apart.
enum class UserFileError {
  kNone,
  kCannotOpen,  // missing, no right to it, or the like: see causeOf
  kNotAFile,    // a folder, device, FIFO, socket, or a file of /proc, /sys
                // and the like: refused unopened or unused
};

template <typename T>
UserFileError userFileError(const Result<T>& opened) {
  if (opened)
    return UserFileError::kNone;
  return opened.code() ? UserFileError::kCannotOpen : UserFileError::kNotAFile;
}

// The system error behind kCannotOpen; empty otherwise.
template <typename T>
std::error_code causeOf(const Result<T>& opened) {
  const auto code = opened.code();
  return code ? std::error_code(*code, std::generic_category()) : std::error_code();
}

// What is at a path that is to be replaced whole (a temporary file renamed
// over it).
enum class ReplaceTarget {
  kReplaceable,   // a plain file, or nothing yet
  kSymbolicLink,  // replacing it would break the link and leave its target stale
  kNotAFile,      // a folder, device, FIFO, socket, or on /proc, /sys and the like
};
ReplaceTarget replaceTargetAt(const std::string& path);

}  // namespace velnor::posix
