// The suite's own clean-up of bus segments that killed tests left behind:
// only segments under the suite's prefix whose owner process is gone and
// that no process has open or mapped are removed.
#include "tests/support/suite_segments.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

bool exists(const std::string& name) {
  return access(("/dev/shm/" + name).c_str(), F_OK) == 0;
}

int makeFile(const std::string& name) {
  const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  EXPECT_GE(fd, 0) << name;
  EXPECT_EQ(ftruncate(fd, 4096), 0);
  return fd;
}

TEST(SuiteSegments, OnlyDeadOwnersUnusedSegmentsGo) {
  velnor_test::suiteSegmentPrefix("sweep");  // this process's own owner lock
  // Tags of processes that cannot exist (above any pid_max), one per case.
  const std::string base = "4194399-" + std::to_string(getpid());
  enum class Held { kNothing, kOwnerLock, kMapped, kOpen };
  struct Case {
    const char* what;
    const char* start;  // the name's start
    bool owner_file;    // an owner file of the tag is there
    Held held;
    bool removed;
  };
  const Case cases[] = {
      {"owner gone without trace", "velnor-suite-", false, Held::kNothing, true},
      {"owner gone, its file left", "velnor-suite-", true, Held::kNothing, true},
      {"owner alive", "velnor-suite-", true, Held::kOwnerLock, false},
      {"owner gone, still mapped", "velnor-suite-", false, Held::kMapped, false},
      {"owner gone, still open", "velnor-suite-", false, Held::kOpen, false},
      {"not the suite's", "velnor-vcan-sweep-", false, Held::kNothing, false},
  };
  struct Made {
    std::string segment, owner;
    std::vector<int> fds;
    void* map = nullptr;
  };
  std::vector<Made> made;
  int n = 0;
  for (const Case& c : cases) {
    Made m;
    const std::string tag = base + std::to_string(n++);
    m.segment = c.start + tag + "-case-0-0";
    m.owner = "velnor-suiteowner-" + tag;
    const int fd = makeFile(m.segment);
    if (c.held == Held::kMapped) {
      m.map = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
      EXPECT_NE(m.map, MAP_FAILED);
      close(fd);
    } else if (c.held == Held::kOpen) {
      m.fds.push_back(fd);
    } else {
      close(fd);
    }
    if (c.owner_file) {
      const int owner = open(("/dev/shm/" + m.owner).c_str(), O_RDWR | O_CREAT, 0600);
      EXPECT_GE(owner, 0);
      if (c.held == Held::kOwnerLock) {
        EXPECT_EQ(flock(owner, LOCK_EX), 0);
        m.fds.push_back(owner);
      } else {
        close(owner);
      }
    }
    made.push_back(std::move(m));
  }

  velnor_test::removeStaleSuiteSegments();

  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(exists(made[i].segment), !cases[i].removed);
    if (cases[i].owner_file) {
      EXPECT_EQ(exists(made[i].owner), !cases[i].removed);
    }
  }
  for (Made& m : made) {
    if (m.map != nullptr && m.map != MAP_FAILED) {
      munmap(m.map, 4096);
    }
    for (int fd : m.fds) {
      close(fd);
    }
    shm_unlink(("/" + m.segment).c_str());
    unlink(("/dev/shm/" + m.owner).c_str());
  }
}

}  // namespace
