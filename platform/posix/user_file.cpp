/*
 * Opens files a user names in three steps. A stat before opening refuses anything that is not a
 * regular file or that lies on a kernel file system. The open then uses O_NONBLOCK, so a FIFO or
 * terminal cannot block it, and fstat plus fstatfs on the opened descriptor apply the same rules
 * again. Only after that is blocking mode restored and, for replacement, the file truncated.
 * openUserFile wraps the result as a stdio stream, and replaceTargetAt classifies a path with
 * lstat for callers that rename a file over it.
 */
#include "platform/posix/user_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

namespace velnor::posix {
namespace {

// File systems whose "regular" files are kernel interfaces (process memory,
// device attributes, tunables): reading or writing one acts on the system.
bool isKernelFileSystem(const struct statfs& info) {
  switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
      return true;
    default:
      return false;
  }
}

bool onKernelFileSystem(const std::string& name) {
  struct statfs info {};
  return ::statfs(name.c_str(), &info) == 0 && isKernelFileSystem(info);
}

bool isPlainFile(int fd) {
  struct stat opened {};
  struct statfs where {};
  return ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::fstatfs(fd, &where) == 0 &&
         !isKernelFileSystem(where);
}

// No errno is passed, so this failure has no code; userFileError relies on that to tell kNotAFile
// from kCannotOpen.
Failure notAFile(const std::string& name) {
  return fail(name + " is not a regular file");
}

Failure cannotOpen(const std::string& name, int cause) {
  return fail(name + ": " + std::generic_category().message(cause), cause);
}

}  // namespace

Result<UniqueFd> openUserFd(const std::string& name, UserFileMode mode, mode_t create_mode) {
  struct stat seen {};
  // A name that does not exist passes this check, so kReplace and kAppend can create it. The
  // deciding check is the one on the descriptor after the open.
  if (::stat(name.c_str(), &seen) == 0 && (!S_ISREG(seen.st_mode) || onKernelFileSystem(name)))
    return notAFile(name);
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case UserFileMode::kRead:
      flags |= O_RDONLY;
      break;
    case UserFileMode::kReplace:
      flags |= O_WRONLY | O_CREAT;  // emptied below, once known to be plain
      break;
    case UserFileMode::kAppend:
      flags |= O_RDWR | O_CREAT | O_APPEND;
      break;
  }
  UniqueFd fd(::open(name.c_str(), flags, create_mode));
  // A failed open leaves errno set. ENXIO is turned into notAFile, so it carries no code and
  // userFileError reports it as kNotAFile rather than kCannotOpen.
  if (!fd) {
    // ENXIO: a FIFO opened for writing without a reader.
    return errno == ENXIO ? notAFile(name) : cannotOpen(name, errno);
  }
  if (!isPlainFile(fd.get()))
    return notAFile(name);
  // Clears O_NONBLOCK so later reads and writes block. Truncation comes last, so a file refused as
  // not plain is never emptied.
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0 ||
      (mode == UserFileMode::kReplace && ::ftruncate(fd.get(), 0) != 0))
    return cannotOpen(name, errno);
  return fd;
}

Result<std::FILE*> openUserFile(const std::string& name, UserFileMode mode) {
  Result<UniqueFd> opened = openUserFd(name, mode);
  if (!opened)
    return opened.failure();
  const char* stdio_mode = mode == UserFileMode::kRead      ? "rb"
                           : mode == UserFileMode::kReplace ? "wb"
                                                            : "a+b";
  // If fdopen fails, the UniqueFd still owns the descriptor and closes it when opened goes away.
  // It is released only after fdopen succeeds, so the descriptor is closed exactly once.
  std::FILE* file = ::fdopen(opened.value().get(), stdio_mode);
  if (file == nullptr)
    return cannotOpen(name, errno);
  opened.value().release();  // the stream owns it now
  return file;
}

ReplaceTarget replaceTargetAt(const std::string& path) {
  struct stat info {};
  // Uses lstat rather than stat, so a symbolic link is reported as one instead of being judged by
  // its target. A failed lstat, including a missing file, counts as replaceable.
  if (::lstat(path.c_str(), &info) != 0)
    return ReplaceTarget::kReplaceable;  // nothing there yet; the write itself tells the rest
  if (S_ISLNK(info.st_mode))
    return ReplaceTarget::kSymbolicLink;
  if (!S_ISREG(info.st_mode) || onKernelFileSystem(path))
    return ReplaceTarget::kNotAFile;
  return ReplaceTarget::kReplaceable;
}

}  // namespace velnor::posix
