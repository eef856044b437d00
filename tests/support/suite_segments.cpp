#include "tests/support/suite_segments.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace velnor_test {
namespace {

constexpr char kShm[] = "/dev/shm/";
constexpr char kSegmentStart[] = "velnor-suite-";
constexpr char kOwnerStart[] = "velnor-suiteowner-";

// This process: its id and the time it first named a segment, so a reused
// process id gives another tag.
const std::string& processTag() {
  static const std::string tag =
      std::to_string(getpid()) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  return tag;
}

std::string ownerPath(const std::string& tag) {
  return std::string(kShm) + kOwnerStart + tag;
}

bool sameFile(int fd, const std::string& path) {
  struct stat a {
  }, b{};
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Held for the life of the process (the descriptor is never closed; the
// kernel lets go of the lock when the process ends, however it ends).
void takeOwnerLock() {
  const std::string path = ownerPath(processTag());
  for (int tries = 0; tries < 100; ++tries) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      return;  // no /dev/shm: nothing of ours will be found there either
    }
    // A sweeper may have taken and removed the file between open and lock.
    if (flock(fd, LOCK_EX) == 0 && sameFile(fd, path)) {
      // Gone with the process; a forked child that exits leaves it.
      static const struct Remover {
        std::string path;
        pid_t pid;
        ~Remover() {
          if (getpid() == pid) {
            unlink(path.c_str());
          }
        }
      } remover{path, getpid()};
      return;
    }
    close(fd);
  }
}

// The tag of a suite segment's name, or empty: the two numbers after the start.
std::string tagOf(const std::string& name) {
  const std::size_t from = sizeof kSegmentStart - 1;
  const std::size_t dash = name.find('-', from);
  if (dash == std::string::npos || dash == from) {
    return {};
  }
  const std::size_t end = name.find('-', dash + 1);
  if (end == std::string::npos || end == dash + 1) {
    return {};
  }
  const std::string tag = name.substr(from, end - from);
  for (char c : tag) {
    if ((c < '0' || c > '9') && c != '-') {
      return {};
    }
  }
  return tag;
}

// Whether the process of `tag` is gone. Its owner file is then locked by
// this call and removed (another run's sweeper may do the same: harmless).
bool ownerGone(const std::string& tag) {
  if (tag == processTag()) {
    return false;
  }
  const std::string path = ownerPath(tag);
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT;
  }
  const bool gone = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (gone && sameFile(fd, path)) {
    unlink(path.c_str());
  }
  close(fd);
  return gone;
}

// Every /dev/shm file that a process we can look into has open or mapped.
std::set<std::string> heldFiles() {
  std::set<std::string> held;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    return held;
  }
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string base = "/proc/" + pid;
    if (DIR* fds = opendir((base + "/fd").c_str())) {
      while (dirent* fd = readdir(fds)) {
        char target[512];
        const ssize_t n = readlink((base + "/fd/" + fd->d_name).c_str(), target, sizeof target - 1);
        if (n > 0) {
          held.insert(std::string(target, static_cast<std::size_t>(n)));
        }
      }
      closedir(fds);
    }
    std::ifstream maps(base + "/maps");
    for (std::string line; std::getline(maps, line);) {
      if (const std::size_t at = line.find(kShm); at != std::string::npos) {
        std::string file = line.substr(at);
        if (const std::size_t deleted = file.find(" (deleted)"); deleted != std::string::npos) {
          file.resize(deleted);
        }
        held.insert(file);
      }
    }
  }
  closedir(proc);
  return held;
}

}  // namespace

int removeStaleSuiteSegments() {
  std::vector<std::string> stale;
  if (DIR* shm = opendir(kShm)) {
    while (dirent* entry = readdir(shm)) {
      const std::string name = entry->d_name;
      if (name.rfind(kOwnerStart, 0) == 0) {
        ownerGone(name.substr(sizeof kOwnerStart - 1));  // removes a dead owner's file
        continue;
      }
      if (name.rfind(kSegmentStart, 0) != 0) {
        continue;
      }
      struct stat info {};
      if (stat((kShm + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
          info.st_uid != geteuid()) {
        continue;
      }
      const std::string tag = tagOf(name);
      if (!tag.empty() && ownerGone(tag)) {
        stale.push_back(name);
      }
    }
    closedir(shm);
  }
  if (stale.empty()) {
    return 0;
  }
  const std::set<std::string> held = heldFiles();
  int removed = 0;
  for (const std::string& name : stale) {
    if (held.count(kShm + name) == 0 && shm_unlink(("/" + name).c_str()) == 0) {
      ++removed;
    }
  }
  return removed;
}

std::string suiteSegmentPrefix(const std::string& kind) {
  static std::once_flag once;
  std::call_once(once, [] {
    takeOwnerLock();
    removeStaleSuiteSegments();
  });
  static std::atomic<int> count{0};
  return std::string(kSegmentStart) + processTag() + "-" + kind + "-" + std::to_string(count++) +
         "-";
}

}  // namespace velnor_test
