/*
 * Implements replaceFile. The content goes to a freshly created temporary file in the target's
 * folder, which is written, synced and closed, then renamed over the target name, and finally the
 * folder is synced. Every step after the first open works relative to one folder descriptor, so
 * the temporary file, the rename and the cleanup all refer to the same folder even if the path to
 * it changes. The helpers retry EINTR, and any failure up to and including the rename removes the
 * temporary file.
 */
#include "platform/posix/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/posix/unique_fd.h"
#include "platform/posix/write_all.h"

namespace velnor::posix {
namespace {

std::error_code lastError() {
  return {errno, std::generic_category()};
}

// Loops only on EINTR. Any other failure returns whatever word holds, and the resulting name is
// still guarded by O_EXCL in createTemporary.
std::uint64_t randomWord() {
  std::uint64_t word = 0;
  while (getrandom(&word, sizeof word, 0) != static_cast<ssize_t>(sizeof word)) {
    if (errno != EINTR)
      break;
  }
  return word;
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a temporary file beside `name` inside `folder`. Retries a few times
// when a name is already taken (by someone else's file or a planted link).
UniqueFd createTemporary(int folder, const std::string& name, mode_t mode, std::string* temporary,
                         std::error_code* error) {
  constexpr int kAttempts = 16;
  // Tries up to 16 names. EEXIST and EINTR move on to a fresh random suffix, any other errno stops
  // at once, and 16 clashes report file_exists.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char suffix[24];
    // ".tmp." plus 16 hex digits is 21 characters; with the terminator it fits the 24-byte buffer.
    std::snprintf(suffix, sizeof suffix, ".tmp.%016llx",
                  static_cast<unsigned long long>(randomWord()));
    *temporary = name + suffix;
    int fd = openat(folder, temporary->c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0)
      return UniqueFd(fd);
    if (errno != EEXIST && errno != EINTR) {
      *error = lastError();
      return UniqueFd();
    }
  }
  *error = std::make_error_code(std::errc::file_exists);
  return UniqueFd();
}

// EINVAL means the descriptor cannot be synced, which is normal for a folder on some file systems,
// so it counts as success.
std::error_code syncFd(int fd) {
  while (fsync(fd) != 0) {
    // A folder on a file system that cannot sync one is not an error.
    if (errno == EINVAL)
      return {};
    if (errno != EINTR)
      return lastError();
  }
  return {};
}

}  // namespace

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::error_code replaceFile(const std::string& path, std::string_view data, mode_t mode) {
  const std::string name = baseName(path);
  // A path ending in '/' or naming "." or ".." has no file name to rename onto, so it is refused
  // before anything is created.
  if (name.empty() || name == "." || name == "..")
    return std::make_error_code(std::errc::is_a_directory);
  UniqueFd folder(open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder)
    return lastError();

  std::string temporary;
  std::error_code error;
  UniqueFd file = createTemporary(folder.get(), name, mode, &temporary, &error);
  if (!file)
    return error;
  error = writeAll(file.get(), data);
  if (!error)
    error = syncFd(file.get());
  // close is checked because a delayed write error may show only there; the first error found is
  // the one kept.
  if (!file.close() && !error)
    error = lastError();
  // The rename runs only after the data is synced, so a crash leaves either the old file or the
  // complete new one under the name.
  if (!error && renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0)
    error = lastError();
  if (error) {
    // The result of the unlink is ignored, so the caller sees the first error rather than a
    // cleanup failure.
    unlinkat(folder.get(), temporary.c_str(), 0);
    return error;
  }
  // The rename itself must reach the disk too.
  return syncFd(folder.get());
}

}  // namespace velnor::posix
