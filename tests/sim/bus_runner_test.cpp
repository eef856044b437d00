// Boards on the virtual bus, met with plain frames from another participant.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/sim/bus_fixture.h"
#include "tests/sim/node_fixture.h"

namespace daxo::test {
namespace {

using BusRunnerTest = BusTest;

// Builds one NodeSpec per id, all sharing the same options, and starts them together on kBus. On
// failure it records a non-fatal failure with the runner's message and returns null, so each
// caller follows it with ASSERT_TRUE(runner) to end the test there.
std::unique_ptr<BusRunner> startNodes(std::vector<std::uint8_t> ids, NodeOptions options = {}) {
  std::vector<NodeSpec> specs;
  for (std::uint8_t id : ids) {
    specs.push_back({id, options});
  }
  auto started = BusRunner::start(kBus, std::move(specs));
  EXPECT_TRUE(started.ok()) << started.message();
  return started.ok() ? std::move(started).value() : nullptr;
}

// Walks one board through boot-up, an expedited and a segmented SDO upload, guarding before and
// after an NMT start, and SYNC-triggered PDOs, then stops the runner.
TEST_F(BusRunnerTest, Board_BootsAndServesSdoGuardingAndPdos) {
  auto runner = startNodes({kNode});
  ASSERT_TRUE(runner);
  // The first frame on 700h + node id is the boot-up message, a single zero byte.
  EXPECT_EQ(waitForId(kErrorControlBase + kNode), makeFrame(kErrorControlBase + kNode, {0}));
  // Two participants are expected: the fixture's own client and the board the runner attached.
  EXPECT_EQ(bus_->participantCount(), 2);

  // Command 0x43 is an expedited upload reply carrying four bytes. Bytes 1 and 2 echo index 1000h
  // little-endian, and bytes 4 to 7 hold the value, low byte first.
  EXPECT_EQ(exchange(uploadRequest(0x1000, 0), kSdoTxBase + kNode),
            sdoReply({0x43, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0F, 0x00}));

  // The device name in segments.
  auto initiate = exchange(uploadRequest(0x1008, 0), kSdoTxBase + kNode);
  ASSERT_TRUE(initiate);
  // 0x41 opens a segmented upload with the total size given in bytes 4 to 7, so the name must be
  // fetched segment by segment.
  ASSERT_EQ(initiate->data[0], 0x41);
  std::string name;
  std::uint8_t toggle = 0;
  for (;;) {
    // Upload segment request 0x60. Bit 4 is the toggle: it starts clear and must flip on every
    // further segment.
    auto seg = exchange(sdoRequest({static_cast<std::uint8_t>(0x60 | toggle), 0, 0, 0, 0, 0, 0, 0}),
                        kSdoTxBase + kNode);
    ASSERT_TRUE(seg);
    // The mask keeps the reply's command bits (zero for an upload segment) and its toggle, which
    // must echo the request's.
    ASSERT_EQ(seg->data[0] & 0xF0, toggle);
    // Bits 1 to 3 count the unused bytes of the seven-byte payload. For example, 0x0B gives (0x0B
    // >> 1) & 7 = 5 unused, so 2 bytes of name are taken, and bit 0 ends the loop.
    const int count = 7 - ((seg->data[0] >> 1) & 7);
    name.append(seg->data.begin() + 1, seg->data.begin() + 1 + count);
    if (seg->data[0] & 1) {
      break;
    }
    toggle ^= 0x10;
  }
  EXPECT_EQ(name, DaxoNode::kDeviceName);
  // Only byte 4, the low byte of the announced size, is compared.
  EXPECT_EQ(name.size(), initiate->data[4]);

  // Guarding in pre-operational answers 0x7F: the state with the toggle bit (bit 7) clear on the
  // first request.
  EXPECT_EQ(exchange(makeRemote(kErrorControlBase + kNode, 1), kErrorControlBase + kNode),
            makeFrame(kErrorControlBase + kNode, {0x7F}));

  // 0x2F is an expedited download of one byte; the acknowledgement is awaited before the board is
  // started.
  write(downloadRequest(0x2F, 0x2100, 1, 2));
  ASSERT_EQ(waitForId(kSdoTxBase + kNode), downloadAck(0x2100, 1));
  write(makeFrame(kNmtId, {0x01, kNode}));
  // After NMT start (command 0x01 to this node), the second guard reply has the toggle set and
  // operational state 5, giving 0x85.
  EXPECT_EQ(exchange(makeRemote(kErrorControlBase + kNode, 1), kErrorControlBase + kNode),
            makeFrame(kErrorControlBase + kNode, {0x85}));
  write(makeFrame(kSyncId, {}));
  std::vector<Frame> pdos;
  for (int i = 0; i < 4; ++i) {
    // The mask 780h selects the 280h and 380h identifier ranges for any node. Other traffic, such
    // as heartbeats or stray SDO replies, is skipped by waitFor.
    auto f =
        waitFor([](const Frame& g) { return (g.id & 0x780) == 0x280 || (g.id & 0x780) == 0x380; });
    ASSERT_TRUE(f);
    pdos.push_back(*f);
  }
  const std::uint16_t ids[] = {0x285, 0x385, 0x285, 0x385};
  const std::uint8_t lens[] = {4, 6, 4, 6};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pdos[i].id, ids[i]);
    EXPECT_EQ(pdos[i].len, lens[i]);
    // The test expects two pairs of PDOs, 285h then 385h, with byte 0 numbering the channel 0, 0,
    // 1, 1.
    EXPECT_EQ(pdos[i].data[0], i / 2) << "channel";
    EXPECT_EQ(pdos[i].data[1], 0);
  }

  runner->stop();
  // Stopping detaches the board, leaving only the test client on the bus.
  EXPECT_EQ(bus_->participantCount(), 1) << "the board detached";
  runner->stop();  // idempotent
}

TEST_F(BusRunnerTest, NmtToAllNodes_ResetsEveryBoard) {
  // NMT command 0x81 sent to node 0 addresses every board. Each resets and sends a fresh boot-up
  // on 700h + its id, so 703h and 704h are awaited again in whatever order the board threads send
  // them.
  auto runner = startNodes({3, 4});
  ASSERT_TRUE(runner);
  ASSERT_TRUE(waitForAll({0x703, 0x704}));
  write(makeFrame(kNmtId, {0x81, 0}));
  EXPECT_TRUE(waitForAll({0x703, 0x704}));
  EXPECT_EQ(runner->nodeIds(), (std::vector<std::uint8_t>{3, 4}));
}

TEST_F(BusRunnerTest, FaultsSetWhileRunning_TakeEffect) {
  auto runner = startNodes({kNode});
  ASSERT_TRUE(runner);
  ASSERT_TRUE(waitForId(kErrorControlBase + kNode));
  // withNode runs the callback on the named board and returns true. For an id the runner does not
  // hold, such as 99, it returns false. An abort injected this way turns the next upload of 1000h
  // into SDO abort 08000000h.
  EXPECT_TRUE(runner->withNode(kNode, [](DaxoNode& n) { n.addAbort({0x1000, 0, kAbortGeneral}); }));
  EXPECT_FALSE(runner->withNode(99, [](DaxoNode&) {}));
  EXPECT_EQ(exchange(uploadRequest(0x1000, 0), kSdoTxBase + kNode),
            abortReply(0x1000, 0, 0x08000000));

  runner->withNode(kNode, [](DaxoNode& n) { n.setDelay(Millis(80)); });
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(exchange(uploadRequest(0x1018, 1), kSdoTxBase + kNode));
  // The board's clock counts whole milliseconds.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(79));
}

TEST_F(BusRunnerTest, HeartbeatAndEmergency_ComeWithoutRequests) {
  auto runner = startNodes({kNode});
  ASSERT_TRUE(runner);
  ASSERT_TRUE(waitForId(kErrorControlBase + kNode));
  // 0x2B is an expedited two-byte download. It sets the heartbeat producer time (1017h) to 20 ms,
  // so the next 705h frame is an unrequested heartbeat in pre-operational state, 0x7F, which has
  // no toggle bit.
  write(downloadRequest(0x2B, 0x1017, 0, 20));
  ASSERT_EQ(waitForId(kSdoTxBase + kNode), downloadAck(0x1017, 0));
  EXPECT_EQ(waitForId(kErrorControlBase + kNode), makeFrame(kErrorControlBase + kNode, {0x7F}));

  runner->withNode(kNode, [](DaxoNode& n) {
    n.pinInput(0, 4000000);
    n.setValue(0x6424, 1, 3000000);
  });
  // The download acknowledgement is not awaited, since waitForId skips it while looking for the
  // emergency frame on 80h + node id.
  write(downloadRequest(0x2F, 0x2140, 0, 1));
  auto emcy = waitForId(kEmcyBase + kNode);
  ASSERT_TRUE(emcy);
  // The test expects emergency error code bytes 01h, FFh (little-endian) and a zero byte 3.
  EXPECT_EQ(emcy->data[0], 0x01);
  EXPECT_EQ(emcy->data[1], 0xFF);
  EXPECT_EQ(emcy->data[3], 0);
}

TEST_F(BusRunnerTest, BusOffWhileIdle_RecoversOnItsOwn) {
  auto runner = startNodes({kNode});
  ASSERT_TRUE(runner);
  ASSERT_TRUE(waitForId(kErrorControlBase + kNode));
  // The board's slot is found by the label it attached with. It stays -1 when no participant
  // carries that label.
  int slot = -1;
  for (const vcan::ParticipantInfo& p : bus_->participants()) {
    if (p.label == "daxo node " + std::to_string(kNode)) {
      slot = p.slot;
    }
  }
  ASSERT_GE(slot, 0);
  ASSERT_EQ(bus_->forceState(vcan::Target::slot(slot), vcan::BusState::kBusOff), 1);
  // Nothing is sent to the board: it must find the bus off by itself.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool recovered = false;
  // The loop polls every 2 ms for up to 10 s. Recovery needs both error-active state and a nonzero
  // restart counter, so a slot seen before the forced bus-off took hold does not count.
  while (!recovered && std::chrono::steady_clock::now() < deadline) {
    for (const vcan::ParticipantInfo& p : bus_->participants()) {
      if (p.slot == slot && p.status.state == vcan::BusState::kErrorActive &&
          p.counters.restarts > 0) {
        recovered = true;
      }
    }
    if (!recovered) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ASSERT_TRUE(recovered) << "still bus off";
  // A working SDO exchange shows the recovered board answers again.
  EXPECT_TRUE(exchange(uploadRequest(0x1000, 0), kSdoTxBase + kNode));
}

TEST_F(BusRunnerTest, BadStart_IsRefused) {
  // A node id given twice must be refused, and a bus number of 300 must fail to open. Neither
  // attempt may leave a participant behind, so only the test client remains.
  const auto twice = BusRunner::start(kBus, {{5, {}}, {5, {}}});
  EXPECT_FALSE(twice.ok());
  EXPECT_NE(twice.message().find("given twice"), std::string::npos) << twice.message();
  const auto outOfRange = BusRunner::start(300, {{5, {}}});
  EXPECT_FALSE(outOfRange.ok());
  EXPECT_NE(outOfRange.message().find("cannot open bus"), std::string::npos)
      << outOfRange.message();
  EXPECT_EQ(bus_->participantCount(), 1);
}

}  // namespace
}  // namespace daxo::test
