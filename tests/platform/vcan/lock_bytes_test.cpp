// Bytes written over the bus lock and the header around it while two
// participant processes use the bus: every pattern leaves a bus that works
// or one that reports itself unusable within the bounded wait, no process
// ends by a signal, and the vcan tool still shows and removes the segment.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "tests/platform/vcan/bus_fixture.h"
#include "tests/platform/vcan/forked.h"
#include "tests/platform/vcan/raw_segment.h"
#include "tests/support/child_process.h"

namespace vcan_test {
namespace {

constexpr int kBus = 2;

// What a participant found after the bytes were written, as its exit code.
constexpr int kAllWorked = 0;
constexpr int kAllUnusable = 10;
constexpr int kMixed = 20;  // some calls worked, others said unusable
constexpr int kNoPort = 3;
constexpr int kOddResult = 4;  // neither a working bus's answer nor "unusable"

// A participant in a process of its own: writes and reads until `stop`
// becomes readable (saying on `ready` once it has written), says on `ready`
// that it is quiet, and when `go` becomes readable makes one write, read and
// status call. Ends with what they gave, without detaching (as a process
// that dies on the bus), so the segment stays for the tool.
[[noreturn]] void participant(int ready, int stop, int go) {
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "lock bytes";
  auto bus = vcan::Bus::open(kBus);
  auto port = bus ? bus->attach(options) : nullptr;
  if (!port) {
    _exit(kNoPort);
  }
  const auto give_up = std::chrono::steady_clock::now() + velnor_test::kChildTimeout;
  auto told = [&](int fd) {
    pollfd end{fd, POLLIN, 0};
    return poll(&end, 1, 0) > 0 || std::chrono::steady_clock::now() > give_up;
  };
  vcan::Frame frame = dataFrame(0x181, {1, 2, 3});
  vcan::Frame in;
  char one = 1;
  for (bool said = false; !told(stop);) {
    port->write(frame);
    if (!said) {
      said = write(ready, &one, 1) == 1;
    }
    port->read(in, 0);
  }
  pollfd end{go, POLLIN, 0};
  if (write(ready, &one, 1) != 1 ||
      poll(&end, 1, static_cast<int>(velnor_test::kChildTimeout.count())) != 1) {
    _exit(kNoPort);
  }
  int worked = 0;
  int unusable = 0;
  switch (port->write(frame)) {
    case vcan::WriteResult::kOk:
    case vcan::WriteResult::kNoAck:
    case vcan::WriteResult::kTxQueueFull:
      ++worked;
      break;
    case vcan::WriteResult::kBusError:
      ++unusable;
      break;
    default:
      _exit(kOddResult);
  }
  switch (port->read(in, 100)) {
    case vcan::ReadResult::kFrame:
    case vcan::ReadResult::kTimeout:
      ++worked;
      break;
    case vcan::ReadResult::kBusError:
      ++unusable;
      break;
  }
  ++(port->status().bus_error ? unusable : worked);
  _exit(unusable == 0 ? kAllWorked : worked == 0 ? kAllUnusable : kMixed);
}

std::vector<std::uint8_t> littleEndian(std::uint64_t value, int bytes) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return out;
}

std::vector<std::uint8_t> randomBytes(std::size_t count) {
  std::mt19937 random(2612);
  std::vector<std::uint8_t> out(count);
  for (auto& b : out) {
    b = static_cast<std::uint8_t>(random());
  }
  return out;
}

class LockBytes : public BusFixture {
 protected:
  int tool(const std::string& args, std::string* output) {
    std::vector<std::string> argv = velnor_test::splitWords(args);
    argv.insert(argv.begin(), VCANTOOL_PATH);
    velnor_test::ProgramRun result = velnor_test::runCaptured(argv);
    *output = std::move(result.output);
    return result.code;
  }
};

TEST_F(LockBytes, AnyBytesOverTheLockLeaveAWorkingOrAnUnusableBusAndTheSegmentRemovable) {
  enum class Outcome { kWorks, kUnusable, kEither };
  struct Case {
    const char* what;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    Outcome outcome;
  };
  const std::size_t lock = offsetof(vcan::SegmentLayout, lock);
  // Where the header's lock lay while it was a 40-byte pthread mutex: its
  // kind at byte 16, its robust-list links at 24 and 32.
  const std::size_t former = 32;
  const std::uint64_t pointer = 0x00007F3A12345670;
  const Case cases[] = {
      // The bus creator (this process, still on the bus) has token 1.
      {"lock: a live holder's token", lock, littleEndian(1, 4), Outcome::kUnusable},
      {"lock: a live holder's token, waiters marked", lock,
       littleEndian(vcan::kLockContended | 1, 4), Outcome::kUnusable},
      {"lock: 0x40", lock, littleEndian(0x40, 4), Outcome::kWorks},
      {"lock: 0xC0", lock, littleEndian(0xC0, 4), Outcome::kWorks},
      {"lock: waiters marked, no holder", lock, littleEndian(vcan::kLockContended, 4),
       Outcome::kWorks},
      {"lock and token hint: a pointer", lock, littleEndian(pointer, 8), Outcome::kWorks},
      {"lock and token hint: all ones", lock, littleEndian(~0ull, 8), Outcome::kWorks},
      {"former mutex kind: 0x40", former + 16, littleEndian(0x40, 4), Outcome::kEither},
      {"former mutex kind: 0xC0", former + 16, littleEndian(0xC0, 4), Outcome::kEither},
      {"former robust list, previous: a pointer", former + 24, littleEndian(pointer, 8),
       Outcome::kEither},
      {"former robust list, next: a pointer", former + 32, littleEndian(pointer, 8),
       Outcome::kEither},
      {"former mutex: all ones", former, std::vector<std::uint8_t>(40, 0xFF), Outcome::kEither},
      {"former mutex: random", former, randomBytes(40), Outcome::kEither},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.at + c.bytes.size(), offsetof(vcan::SegmentLayout, slots));
    std::string error;
    auto creator = vcan::Bus::open(kBus, &error);
    ASSERT_TRUE(creator) << error;
    int ready[2];
    int stop[2];
    int go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(pipe(go), 0);
    auto spoil = [&] {
      RawSegment raw(kBus);
      ASSERT_TRUE(raw);
      std::memcpy(reinterpret_cast<char*>(raw.operator->()) + c.at, c.bytes.data(), c.bytes.size());
    };
    auto await_both = [&] {
      char byte = 0;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
    };
    std::optional<int> status[2];
    {
      auto body = [&] {
        // Else the ends would never read as such.
        close(stop[1]);
        close(go[1]);
        participant(ready[1], stop[0], go[0]);
        return 0;
      };
      Forked a(body);
      Forked b(body);
      ASSERT_TRUE(a.started() && b.started());
      close(ready[1]);
      await_both();
      // Once amid the traffic, maybe under a holder, which may then write
      // the word over again; and once more while nobody holds the lock.
      spoil();
      close(stop[1]);
      await_both();
      spoil();
      close(go[1]);
      std::string out;
      int code = tool("status " + std::to_string(kBus), &out);
      EXPECT_TRUE(code == 0 || code == 1) << "status ended by a signal or hung\n" << out;
      if (c.outcome == Outcome::kUnusable) {
        EXPECT_EQ(code, 1) << out;
        EXPECT_NE(out.find("unusable"), std::string::npos) << out;
      } else if (c.outcome == Outcome::kWorks) {
        EXPECT_EQ(code, 0) << out;
      }
      status[0] = a.wait();
      status[1] = b.wait();
    }
    close(ready[0]);
    close(stop[0]);
    close(go[0]);
    for (const auto& s : status) {
      ASSERT_TRUE(s) << "a participant still ran after the bound";
      ASSERT_TRUE(WIFEXITED(*s)) << "a participant ended by signal " << WTERMSIG(*s);
      int code = WEXITSTATUS(*s);
      switch (c.outcome) {
        case Outcome::kWorks:
          EXPECT_EQ(code, kAllWorked);
          break;
        case Outcome::kUnusable:
          EXPECT_EQ(code, kAllUnusable);
          break;
        case Outcome::kEither:
          EXPECT_TRUE(code == kAllWorked || code == kAllUnusable || code == kMixed) << code;
          break;
      }
    }
    std::string out;
    EXPECT_EQ(tool("remove " + std::to_string(kBus), &out), 0) << out;
    EXPECT_NE(out.find("removed bus segment"), std::string::npos) << out;
    bool missing = false;
    EXPECT_FALSE(vcan::Bus::openExisting(kBus, &error, &missing));
    EXPECT_TRUE(missing) << error;
  }
}

}  // namespace
}  // namespace vcan_test
