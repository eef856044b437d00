// Bytes written over the participants' own slots while two participant
// processes use the bus: each finds its bus unusable, says so in every call
// as for a stuck lock, and waits out its time-outs instead of spinning.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/vcan/bus_fixture.h"
#include "tests/platform/vcan/forked.h"
#include "tests/platform/vcan/raw_segment.h"
#include "tests/support/child_process.h"

namespace vcan_test {
namespace {

constexpr int kBus = 3;
constexpr int kTimeoutMs = 50;

// A participant's exit code: 0 when every call said "unusable", else the
// bits of the calls that did not.
constexpr int kNoPort = 0x80;
constexpr int kWriteWorked = 0x1;
constexpr int kReadWorked = 0x2;
constexpr int kStatusWorked = 0x4;
constexpr int kWaitWorked = 0x8;
constexpr int kWritableWorked = 0x10;
constexpr int kChangeWorked = 0x20;

// Writes and reads with a time-out until `stop` becomes readable (saying on
// `ready` once it has written), then makes each kind of call once.
int participant(int ready, int stop) {
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "slot bytes";
  auto bus = vcan::Bus::open(kBus);
  auto port = bus ? bus->attach(options) : nullptr;
  if (!port) {
    return kNoPort;
  }
  const auto give_up = std::chrono::steady_clock::now() + velnor_test::kChildTimeout;
  auto told = [&] {
    pollfd end{stop, POLLIN, 0};
    return poll(&end, 1, 0) > 0 || std::chrono::steady_clock::now() > give_up;
  };
  const vcan::Frame frame = dataFrame(0x181, {1, 2, 3});
  vcan::Frame in;
  char one = 1;
  for (bool said = false; !told();) {
    port->write(frame);
    if (!said) {
      said = write(ready, &one, 1) == 1;
    }
    port->read(in, kTimeoutMs);
  }
  int worked = 0;
  worked |= port->write(frame) != vcan::WriteResult::kBusError ? kWriteWorked : 0;
  worked |= port->read(in, kTimeoutMs) != vcan::ReadResult::kBusError ? kReadWorked : 0;
  worked |= !port->status().bus_error ? kStatusWorked : 0;
  vcan::PortStatus last;
  bool came = port->wait([](const vcan::PortStatus&) { return false; }, kTimeoutMs, &last);
  worked |= came || !last.bus_error ? kWaitWorked : 0;
  worked |= port->waitWritable(kTimeoutMs) ? kWritableWorked : 0;
  worked |= port->setOnBus(true) ? kChangeWorked : 0;
  return worked;
}

void randomSlotHeaders(vcan::SegmentLayout& layout) {
  std::mt19937 random(4711);
  for (auto& slot : layout.slots) {
    auto* bytes = reinterpret_cast<unsigned char*>(&slot);
    for (std::size_t i = 0; i < offsetof(vcan::SlotState, ring); ++i) {
      bytes[i] = static_cast<unsigned char>(random());
    }
  }
}

void zeroed(vcan::SegmentLayout& layout) {
  std::memset(static_cast<void*>(&layout), 0, sizeof layout);
}

using SlotBytes = BusFixture;

TEST_F(SlotBytes, AParticipantWhoseSlotIsOverwrittenReportsTheBusUnusableWithoutSpinning) {
  const struct {
    const char* what;
    std::function<void(vcan::SegmentLayout&)> spoil;
  } cases[] = {
      {"random bytes over the slot headers", randomSlotHeaders},
      {"the whole segment zeroed", zeroed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto creator = vcan::Bus::open(kBus, &error);
    ASSERT_TRUE(creator) << error;
    int ready[2];
    int stop[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(stop), 0);
    auto body = [&] {
      close(stop[1]);  // else the end would never read as such
      return participant(ready[1], stop[0]);
    };
    std::optional<int> status[2];
    double cpu_share[2] = {};
    {
      Forked a(body);
      Forked b(body);
      ASSERT_TRUE(a.started() && b.started());
      close(ready[1]);
      char byte = 0;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
      {
        RawSegment raw(kBus);
        ASSERT_TRUE(raw);
        c.spoil(*raw.operator->());
      }
      // A window of wall time over which the participants' CPU time is
      // measured: a spinning one uses all of it.
      const std::optional<double> a0 = velnor_test::cpuSeconds(a.pid());
      const std::optional<double> b0 = velnor_test::cpuSeconds(b.pid());
      const auto t0 = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(2));
      const std::optional<double> a1 = velnor_test::cpuSeconds(a.pid());
      const std::optional<double> b1 = velnor_test::cpuSeconds(b.pid());
      const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - t0;
      ASSERT_TRUE(a0 && b0 && a1 && b1);
      cpu_share[0] = (*a1 - *a0) / wall.count();
      cpu_share[1] = (*b1 - *b0) / wall.count();
      close(stop[1]);
      status[0] = a.wait();
      status[1] = b.wait();
    }
    close(ready[0]);
    close(stop[0]);
    for (int i = 0; i < 2; ++i) {
      // Generous for a busy machine; a participant that spins uses most of a core.
      EXPECT_LT(cpu_share[i], 0.2) << "participant " << i << " spins";
      ASSERT_TRUE(status[i]) << "a participant still ran after the bound";
      ASSERT_TRUE(WIFEXITED(*status[i])) << "ended by signal " << WTERMSIG(*status[i]);
      EXPECT_EQ(WEXITSTATUS(*status[i]), 0) << "calls that did not say unusable (bits)";
    }
    vcan::unlinkBus(kBus);
  }
}

}  // namespace
}  // namespace vcan_test
