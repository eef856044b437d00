// A bus segment that another user, a corrupting process or a crash left
// behind: refused, reported within a bounded time, or read without harm.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

#include "tests/platform/vcan/bus_fixture.h"
#include "tests/platform/vcan/raw_segment.h"

namespace vcan_test {
namespace {

using vcan::SegmentLayout;

// Creates bus 0's segment as another process would before anyone opened it.
int plantSegment(mode_t mode, off_t size) {
  int fd = shm_open(vcan::segmentName(0).c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
  if (fd >= 0) {
    fchmod(fd, mode);  // past the umask
    if (ftruncate(fd, size) != 0) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

class Segments : public BusFixture {};

TEST_F(Segments, SegmentOpenToOthersOrOfAnotherUserIsRefused) {
  struct Case {
    const char* what;
    mode_t mode;
    bool other_owner;
    const char* message;
  };
  const Case cases[] = {
      {"world-writable", 0666, false, "open to group or others"},
      {"group-readable", 0640, false, "open to group or others"},
      {"another user's", 0600, true, "belongs to user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vcan::unlinkBus(0);
    int fd = plantSegment(c.mode, sizeof(SegmentLayout));
    ASSERT_GE(fd, 0);
    if (c.other_owner && (geteuid() != 0 || fchown(fd, 65534, 65534) != 0)) {
      close(fd);
      continue;  // only root can hand a segment to another user
    }
    close(fd);
    std::string error;
    EXPECT_EQ(vcan::Bus::open(0, &error), nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find("refusing"), std::string::npos) << error;
  }
}

TEST_F(Segments, DefaultPrefixIsPerUser) {
  unsetenv("VELNOR_VCAN_PREFIX");
  EXPECT_EQ(vcan::segmentName(3), "/velnor-vcan-" + std::to_string(geteuid()) + "-3");
  setenv("VELNOR_VCAN_PREFIX", prefix_.c_str(), 1);
}

TEST_F(Segments, BadHeaderIsRefusedOnAttach) {
  struct Case {
    const char* what;
    void (*spoil)(SegmentLayout&);
    const char* message;
  };
  const Case cases[] = {
      {"magic", [](SegmentLayout& l) { l.magic ^= 1; }, "bad header"},
      {"version", [](SegmentLayout& l) { ++l.version; }, "bad header"},
      {"size field", [](SegmentLayout& l) { l.size += 8; }, "bad header"},
      {"ring size", [](SegmentLayout& l) { l.ring_frames = 7; }, "bad header"},
      {"slot count", [](SegmentLayout& l) { l.slot_count = 1000; }, "bad header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vcan::unlinkBus(0);
    ASSERT_TRUE(bus(0));
    {
      RawSegment raw(0);
      ASSERT_TRUE(raw);
      c.spoil(*raw.operator->());
    }
    std::string error;
    EXPECT_EQ(vcan::Bus::open(0, &error), nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  vcan::unlinkBus(0);
  int fd = plantSegment(0600, 4096);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string error;
  EXPECT_EQ(vcan::Bus::open(0, &error), nullptr);
  EXPECT_NE(error.find("another size"), std::string::npos) << error;
}

// Bytes written over the lock that make it look taken for good by another
// thread of a live process (the bus creator's token is 1), with and without
// the mark of sleeping waiters.
TEST_F(Segments, BrokenLockFailsEveryCallWithinABoundedTime) {
  struct Case {
    const char* what;
    void (*spoil)(vcan::BusLock&);
  };
  const Case cases[] = {
      {"held by another",
       [](vcan::BusLock& m) {
         std::uint32_t init = 1;
         std::memcpy(&m, &init, 4);
       }},
      {"held by another, waiters marked",
       [](vcan::BusLock& m) { m.word = vcan::kLockContended | 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vcan::unlinkBus(0);
    auto a = peer();
    ASSERT_TRUE(a);
    {
      RawSegment raw(0);
      ASSERT_TRUE(raw);
      c.spoil(raw->lock);
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(a->write(dataFrame(1, {})), vcan::WriteResult::kBusError);
    vcan::Frame f;
    EXPECT_EQ(a->read(f, 100), vcan::ReadResult::kBusError);
    EXPECT_TRUE(a->status().bus_error);
    std::string error;
    bool bus_error = false;
    EXPECT_EQ(a->bus()->attach({}, &error, &bus_error), nullptr);
    EXPECT_TRUE(bus_error);
    EXPECT_NE(error.find("unusable"), std::string::npos) << error;
    // Each of those calls gave up on its own: the time is bounded by them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    a.reset();  // detaching from a broken bus must not hang either
  }
}

TEST_F(Segments, ProcessStuckOnABrokenLockStillStopsOnSigterm) {
  auto a = peer();
  ASSERT_TRUE(a);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    static volatile sig_atomic_t stop = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { stop = 1; };
    sigaction(SIGTERM, &action, nullptr);
    auto port = peer();
    char one = 1;
    if (!port || write(ready[1], &one, 1) != 1) {
      _exit(3);
    }
    while (!stop) {
      port->write(dataFrame(1, {}));  // blocks on the lock, but not for ever
    }
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  {
    RawSegment raw(0);
    ASSERT_TRUE(raw);
    std::uint32_t init = 1;
    std::memcpy(&raw->lock, &init, 4);
  }
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(ready[0]);
  close(ready[1]);
}

TEST_F(Segments, RandomBytesOverTheRingsAreDroppedAndCounted) {
  auto writer = peer();
  auto reader = peer();
  ASSERT_TRUE(writer && reader);
  ASSERT_EQ(writer->write(dataFrame(0x10, {1})), vcan::WriteResult::kOk);
  std::mt19937 random(12345);
  {
    RawSegment raw(0);
    ASSERT_TRUE(raw);
    vcan::SlotState& slot = raw->slots[reader->slot()];
    auto* bytes = reinterpret_cast<unsigned char*>(slot.ring);
    for (std::size_t i = 0; i < sizeof slot.ring; ++i) {
      bytes[i] = static_cast<unsigned char>(random());
    }
    slot.tail = slot.head + 200;
    // Flags of the slot itself that were plain bools once.
    raw->slots[writer->slot()].on_bus = 0x5A;
    raw->slots[reader->slot()].overrun = 0xA5;
  }
  int frames = 0;
  vcan::Frame f;
  while (reader->read(f, 0) == vcan::ReadResult::kFrame) {
    ++frames;
    EXPECT_LE(f.dlc, 8);
    EXPECT_LE(f.id, f.extended ? vcan::kExtendedIdMask : vcan::kStandardIdMask);
    for (int i = f.remote ? 0 : f.dlc; i < 8; ++i) {
      EXPECT_EQ(f.data[i], 0) << "bytes past the length stay zero";
    }
  }
  vcan::Counters counters = reader->counters();
  EXPECT_EQ(counters.received + counters.dropped, 200u);
  EXPECT_GT(counters.dropped, 0u);
  EXPECT_TRUE(reader->status().overrun);
  // The bus goes on working.
  ASSERT_EQ(writer->write(dataFrame(0x11, {2})), vcan::WriteResult::kOk);
  ASSERT_EQ(reader->read(f, 1000), vcan::ReadResult::kFrame);
  EXPECT_EQ(f.id, 0x11u);
  {
    RawSegment raw(0);
    vcan::SlotState& slot = raw->slots[reader->slot()];
    slot.head = slot.tail + 5;  // indices that make no sense
  }
  EXPECT_EQ(reader->status().rx_pending, 0u);
  EXPECT_EQ(reader->read(f, 0), vcan::ReadResult::kTimeout);
}

}  // namespace
}  // namespace vcan_test
