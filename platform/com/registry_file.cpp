#include "platform/com/registry_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/com/registry.h"
#include "platform/posix/atomic_file.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/user_file.h"

namespace velnor::registry {
namespace {

using posix::UniqueFd;

constexpr off_t kMaxFileBytes = 64 << 20;

// Why the last read on this thread failed; empty after a good one.
thread_local std::string t_read_error;
// Why the last write on this thread failed; empty after a good one.
thread_local std::string t_write_error;

LONG fromErrno(int error) {
  return static_cast<LONG>(velnorWin32ErrorFromErrno(static_cast<DWORD>(error)));
}

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0')
    return home;
  passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : ".";
}

// mkdir -p for the directory that holds the registry.
LONG makeDirectories(const std::string& directory) {
  std::string partial;
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = directory.find('/', at + 1);
    partial = directory.substr(0, at);
    if (partial.empty())
      continue;
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
      return fromErrno(errno);
  }
  return ERROR_SUCCESS;
}

// Reads a whole open file, refusing one larger than kMaxFileBytes.
LONG readFile(int fd, std::string* text, std::string* why) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *why = std::strerror(errno);
    return fromErrno(errno);
  }
  text->clear();
  char buffer[16384];
  for (;;) {
    if (info.st_size > kMaxFileBytes || text->size() > static_cast<std::size_t>(kMaxFileBytes)) {
      *why = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
      return ERROR_BADDB;
    }
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      *why = std::strerror(errno);
      return fromErrno(errno);
    }
    if (got == 0)
      return ERROR_SUCCESS;
    text->append(buffer, static_cast<std::size_t>(got));
  }
}

// Reads and parses the file; a missing file is an empty registry. On failure
// the thread's read error names the file and, for bad content, the line. A
// FIFO, device or kernel file in its place is refused without waiting on it.
LONG loadTree(const std::string& path, Key* root, struct stat* identity) {
  std::string why;
  LONG status = ERROR_SUCCESS;
  Result<UniqueFd> opened = posix::openUserFd(path, posix::UserFileMode::kRead);
  const std::error_code cause = posix::causeOf(opened);
  if (posix::userFileError(opened) == posix::UserFileError::kNotAFile) {
    why = "not a regular file";
    status = ERROR_BADDB;
  } else if (!opened) {
    if (cause == std::errc::no_such_file_or_directory) {
      *root = Key();
      if (identity != nullptr)
        *identity = {};
      t_read_error.clear();
      return ERROR_SUCCESS;
    }
    why = cause.message();
    status = fromErrno(cause.value());
  }
  const UniqueFd fd = opened ? std::move(opened).value() : UniqueFd();
  std::string text;
  if (status == ERROR_SUCCESS && identity != nullptr && fstat(fd.get(), identity) != 0) {
    why = std::strerror(errno);
    status = fromErrno(errno);
  }
  if (status == ERROR_SUCCESS)
    status = readFile(fd.get(), &text, &why);
  if (status == ERROR_SUCCESS) {
    Result<Key> parsed = parse(text);
    if (parsed.ok()) {
      *root = std::move(parsed).value();
    } else {
      why = parsed.message();
      status = ERROR_BADDB;
    }
  }
  t_read_error = status == ERROR_SUCCESS ? std::string() : path + ": " + why;
  return status;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

struct Cache {
  std::mutex mutex;
  std::string path;                 // GUARDED_BY(mutex)
  struct stat identity {};          // GUARDED_BY(mutex)
  std::shared_ptr<const Key> tree;  // GUARDED_BY(mutex)
};

Cache& cache() {
  static auto* instance = new Cache;
  return *instance;
}

// Temporary files left by a writer that died; called under the lock, when
// no other writer can be using one.
void removeStaleTemporaries(const std::string& directory, const std::string& prefix) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr)
    return;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.starts_with(prefix))
      unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

// The registry's exclusive lock, "<file>.lock": held while the descriptor
// stays open. A lock that cannot be had is the thread's read error too.
LONG lockRegistry(const std::string& path, UniqueFd* lock) {
  const std::string lock_path = path + ".lock";
  auto failed = [&](int error) {
    t_read_error = lock_path + ": " + std::strerror(error);
    return fromErrno(error);
  };
  if (makeDirectories(posix::folderOf(path)) != ERROR_SUCCESS)
    return failed(errno);
  UniqueFd fd(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd)
    return failed(errno);
  while (flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR)
      return failed(errno);
  }
  *lock = std::move(fd);
  return ERROR_SUCCESS;
}

// Called under the lock. A symbolic link in the file's place is neither
// written through nor replaced: the new file would break the link and leave
// its target stale.
LONG writeTree(const std::string& path, const Key& root) {
  switch (posix::replaceTargetAt(path)) {
    case posix::ReplaceTarget::kReplaceable:
      break;
    case posix::ReplaceTarget::kSymbolicLink:
      t_write_error = path + ": a symbolic link; it is neither written through nor replaced";
      return ERROR_CANTWRITE;
    case posix::ReplaceTarget::kNotAFile:
      t_write_error = path + ": not a regular file";
      return ERROR_CANTWRITE;
  }
  const std::size_t slash = path.rfind('/');
  removeStaleTemporaries(posix::folderOf(path),
                         (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.");
  if (const std::error_code failed = posix::replaceFile(path, serialize(root))) {
    t_write_error = path + ": " + failed.message();
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

}  // namespace

// The content a transaction works on, and the lock it holds.
struct Transaction::State {
  std::string path;
  UniqueFd lock;
  Key root;
  bool changed = false;
};

namespace {
thread_local Transaction::State* t_open_transaction = nullptr;
}  // namespace

Transaction::Transaction() {
  if (t_open_transaction != nullptr)
    return;  // joins the one open on this thread
  auto state = std::make_unique<State>();
  state->path = filePath();
  status_ = lockRegistry(state->path, &state->lock);
  if (status_ == ERROR_SUCCESS)
    status_ = loadTree(state->path, &state->root, nullptr);
  if (status_ != ERROR_SUCCESS)
    return;
  state_ = std::move(state);
  t_open_transaction = state_.get();
}

Transaction::~Transaction() {
  if (state_ != nullptr)
    t_open_transaction = nullptr;  // the lock goes with state_
}

LONG Transaction::commit() {
  if (status_ != ERROR_SUCCESS || state_ == nullptr)
    return status_;
  t_write_error.clear();
  LONG status = state_->changed ? writeTree(state_->path, state_->root) : ERROR_SUCCESS;
  t_open_transaction = nullptr;
  state_.reset();
  return status;
}

std::string filePath() {
  const char* explicit_path = std::getenv("VELNOR_REGISTRY");
  if (explicit_path != nullptr && explicit_path[0] != '\0')
    return explicit_path;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::string base = data_home != nullptr && data_home[0] == '/'
                         ? std::string(data_home)
                         : homeDirectory() + "/.local/share";
  return base + "/velnor/registry";
}

std::string lastReadError() {
  return t_read_error;
}

std::string lastWriteError() {
  return t_write_error;
}

LONG readTree(std::shared_ptr<const Key>* tree) {
  if (t_open_transaction != nullptr) {
    // Not owned: valid while the transaction is open on this thread.
    *tree = std::shared_ptr<const Key>(std::shared_ptr<const Key>(), &t_open_transaction->root);
    return ERROR_SUCCESS;
  }
  const std::string path = filePath();
  Cache& c = cache();
  struct stat now {};
  bool exists = stat(path.c_str(), &now) == 0;
  {
    std::lock_guard lock(c.mutex);
    if (exists && c.tree && c.path == path && sameFile(c.identity, now)) {
      *tree = c.tree;
      t_read_error.clear();
      return ERROR_SUCCESS;
    }
  }
  auto fresh = std::make_shared<Key>();
  struct stat identity {};
  LONG status = loadTree(path, fresh.get(), &identity);
  if (status != ERROR_SUCCESS)
    return status;
  if (identity.st_ino != 0) {
    std::lock_guard lock(c.mutex);
    c.path = path;
    c.identity = identity;
    c.tree = fresh;
  }
  *tree = std::move(fresh);
  return ERROR_SUCCESS;
}

LONG updateTree(const std::function<LONG(Key& root, bool* changed)>& change) {
  if (t_open_transaction != nullptr) {
    bool changed = false;
    LONG status = change(t_open_transaction->root, &changed);
    if (status == ERROR_SUCCESS && changed)
      t_open_transaction->changed = true;
    return status;
  }
  Transaction transaction;
  if (transaction.status() != ERROR_SUCCESS)
    return transaction.status();
  LONG status = updateTree(change);
  return status == ERROR_SUCCESS ? transaction.commit() : status;
}

}  // namespace velnor::registry
