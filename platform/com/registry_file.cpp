#include "platform/com/registry_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/com/registry.h"

namespace velnor::registry {
namespace {

constexpr off_t kMaxFileBytes = 64 << 20;

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0')
    return home;
  passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : ".";
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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
      return static_cast<LONG>(velnorWin32ErrorFromErrno(errno));
  }
  return ERROR_SUCCESS;
}

// Reads a whole open file, refusing one larger than kMaxFileBytes.
LONG readFile(int fd, std::string* text) {
  struct stat info;
  if (fstat(fd, &info) != 0)
    return static_cast<LONG>(velnorWin32ErrorFromErrno(errno));
  if (info.st_size > kMaxFileBytes)
    return ERROR_BADDB;
  text->clear();
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return static_cast<LONG>(velnorWin32ErrorFromErrno(errno));
    if (got == 0)
      return ERROR_SUCCESS;
    text->append(buffer, static_cast<std::size_t>(got));
    if (text->size() > static_cast<std::size_t>(kMaxFileBytes))
      return ERROR_BADDB;
  }
}

LONG loadTree(const std::string& path, Key* root, struct stat* identity) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT)
      return static_cast<LONG>(velnorWin32ErrorFromErrno(errno));
    *root = Key();
    if (identity != nullptr)
      *identity = {};
    return ERROR_SUCCESS;
  }
  std::string text;
  LONG status = ERROR_SUCCESS;
  if (identity != nullptr && fstat(fd, identity) != 0)
    status = static_cast<LONG>(velnorWin32ErrorFromErrno(errno));
  if (status == ERROR_SUCCESS)
    status = readFile(fd, &text);
  close(fd);
  if (status != ERROR_SUCCESS)
    return status;
  std::string error;
  if (!parse(text, root, &error))
    return ERROR_BADDB;
  return ERROR_SUCCESS;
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

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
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

// Writes `text` to a new file beside `path` and renames it over `path`.
LONG replaceFile(const std::string& path, const std::string& text) {
  const std::string directory = directoryOf(path);
  std::string temporary = path + ".tmp.XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0)
    return ERROR_CANTWRITE;
  bool ok = fchmod(fd, 0644) == 0 && writeAll(fd, text) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return ERROR_CANTWRITE;
  }
  // The rename itself must reach the disk too.
  int dir_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return ERROR_SUCCESS;
}

}  // namespace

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

LONG readTree(std::shared_ptr<const Key>* tree) {
  const std::string path = filePath();
  Cache& c = cache();
  struct stat now {};
  bool exists = stat(path.c_str(), &now) == 0;
  {
    std::lock_guard lock(c.mutex);
    if (exists && c.tree && c.path == path && sameFile(c.identity, now)) {
      *tree = c.tree;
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
  const std::string path = filePath();
  const std::string directory = directoryOf(path);
  LONG status = makeDirectories(directory);
  if (status != ERROR_SUCCESS)
    return status;

  const std::string lock_path = path + ".lock";
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd < 0)
    return static_cast<LONG>(velnorWin32ErrorFromErrno(errno));
  while (flock(lock_fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      status = static_cast<LONG>(velnorWin32ErrorFromErrno(errno));
      close(lock_fd);
      return status;
    }
  }
  Key root;
  status = loadTree(path, &root, nullptr);
  bool changed = false;
  if (status == ERROR_SUCCESS)
    status = change(root, &changed);
  if (status == ERROR_SUCCESS && changed) {
    const std::size_t slash = path.rfind('/');
    removeStaleTemporaries(directory,
                           (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.");
    status = replaceFile(path, serialize(root));
  }
  close(lock_fd);  // releases the lock
  return status;
}

}  // namespace velnor::registry
