// The port against the real servers over the virtual bus, with simulated
// boards: SDO round trips, aborts, time-outs, concurrent transactions, the
// node scan, and closing while frames stream in.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/vcan/vcan.h"
#include "sim/bus_runner.h"
#include "tests/gui_tool/port/port_fixture.h"
#include "tests/gui_tool/port/server_env.h"

namespace {

using port_test::Line;

// One server under test: the interface type to open, the port name passed to initialiseBus, and
// the library to register.
struct Server {
  InterfaceType type;
  const char* port;
  const char* library;
};

// Lets gtest print the parameter by its port name in failure messages.
void PrintTo(const Server& s, std::ostream* out) {
  *out << s.port;
}

// Each test registers the server's library, opens it and initialises the bus with the rate string
// 125000, all before any board starts.
class PortE2E : public testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(port_test::registerServer(GetParam().library));
    port_.m_view = &view_;
    ASSERT_EQ(port_.openServer(GetParam().type), OPEN_SUCCESS);
    ASSERT_TRUE(port_.initialiseBus(GetParam().port, "125000").ok());
  }
  void TearDown() override {
    port_.m_view = nullptr;
    // The port is closed before the boards stop.
    port_.closeServer();
    if (board_)
      board_->stop();
  }

  // Starts boards and waits for the boot-up of each (the node list grows).
  void startBoards(std::vector<daxo::NodeSpec> nodes) {
    // Boards are only counted, not named: the wait ends when the latest refresh lists at least as
    // many nodes as were started.
    const std::size_t wanted = nodes.size();
    auto started = daxo::BusRunner::start(0, std::move(nodes));
    ASSERT_TRUE(started.ok()) << started.message();
    board_ = std::move(started).value();
    ASSERT_TRUE(view_.waitFor([&](const std::vector<Line>&) {
      const auto r = view_.refreshesUnlocked();
      return !r.empty() && r.back().size() >= wanted;
    })) << "boot-up not seen";
  }

  CCanopenPort port_;
  port_test::RecordingView view_{&port_};
  std::unique_ptr<daxo::BusRunner> board_;
};

TEST_P(PortE2E, UploadOfTheDeviceType) {
  // Node 16 answers 1000h with 91 01 0f 00 in bytes 4 to 7 and a size of 4. In decoded lines it
  // appears as node 10 in hex.
  startBoards({{16, {}}});
  int size = 0;
  unsigned char out[8] = {};
  ASSERT_TRUE(port_.sdoUpload(16, 0x1000, 0, &size, out));
  EXPECT_EQ(size, 4);
  EXPECT_EQ(std::vector<unsigned char>(out + 4, out + 8),
            (std::vector<unsigned char>{0x91, 0x01, 0x0f, 0x00}));
  // Request and reply are both shown, the request as sent.
  port_.m_displayFormat = DISPLAY_CANOPEN;
  // The format is set only before this second upload, so its lines can be matched as decoded text.
  ASSERT_TRUE(port_.sdoUpload(16, 0x1000, 0, &size, out));
  EXPECT_TRUE(view_.waitForText("SDO server, Node ID = 10, DLC = 8, Index = 1000"));
  const std::vector<Line> lines = view_.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Line& l) {
    return l.kind == LINE_SENT && l.text.find("SDO client, Node ID = 10") != std::string::npos;
  }));
}

TEST_P(PortE2E, AbortReplyFailsWithTheAbortCaptured) {
  // The board aborts 1000h sub-index 0 with 0x06020000; later it is also told to abort 2110h with
  // 0x06010002 for the download.
  daxo::NodeOptions options;
  options.aborts.push_back({0x1000, 0, 0x06020000});
  startBoards({{16, options}});
  int size = 77;
  unsigned char out[8] = {};
  EXPECT_FALSE(port_.sdoUpload(16, 0x1000, 0, &size, out));
  EXPECT_EQ(size, 77);
  // It ended on the abort, not on the time-out: the slot holds the reply.
  EXPECT_EQ(WaitForSingleObject(port_.m_replyEvent, 0), WAIT_OBJECT_0);
  // capturedReply keeps the abort frame, whose command byte is 0x80.
  EXPECT_EQ(port_.capturedReply().m_data[0], 0x80);
  const unsigned char value[4] = {1, 0, 0, 0};
  board_->withNode(16, [](daxo::DaxoNode& n) { n.addAbort({0x2110, 0, 0x06010002}); });
  EXPECT_FALSE(port_.sdoDownload(16, 0x2110, 0, value, 1, SdoWait::Wait, SdoSize::Indicated));
  EXPECT_EQ(port_.capturedReply().m_data[0], 0x80);
}

// Two threads each upload 100 times from different nodes and indices. Every reply is checked by
// its index bytes and its value, so a reply handed to the wrong thread counts as wrong.
TEST_P(PortE2E, TwoThreadsEachGetTheirOwnReplies) {
  startBoards({{16, {}}, {17, {}}});
  std::atomic<int> wrong{0};
  auto reader = [&](int node, int index, int sub) {
    // The board's own value, or -1 when it has none; -1 casts to 0xffffffff in the comparison
    // below.
    std::int64_t expected = 0;
    board_->withNode(static_cast<std::uint8_t>(node), [&](daxo::DaxoNode& n) {
      expected =
          n.value(static_cast<std::uint16_t>(index), static_cast<std::uint8_t>(sub)).value_or(-1);
    });
    for (int i = 0; i < 100; ++i) {
      int size = 0;
      unsigned char out[8] = {};
      const bool ok = port_.sdoUpload(node, index, sub, &size, out);
      // Bytes 4 to 7 are read little-endian; byte 7 is widened to unsigned first so the shift by
      // 24 stays unsigned.
      const std::uint32_t got =
          out[4] | out[5] << 8 | out[6] << 16 | static_cast<std::uint32_t>(out[7]) << 24;
      if (!ok || out[1] != (index & 0xFF) || out[2] != (index >> 8) ||
          got != static_cast<std::uint32_t>(expected))
        ++wrong;
    }
  };
  std::thread first(reader, 16, 0x1000, 0);
  std::thread second(reader, 17, 0x1017, 0);
  first.join();
  second.join();
  EXPECT_EQ(wrong, 0);
}

// The first loop sends to all 128 node ids without waiting. The list must end as exactly the three
// boards, so silent ids are never added.
TEST_P(PortE2E, ScanFindsExactlyTheBoards) {
  // Boards started before the scan; their boot-ups may or may not be seen,
  // the scan's replies must find them.
  startBoards({{5, {}}, {16, {}}, {100, {}}});
  view_.clear();
  for (int node = 0; node < 128; ++node)
    ASSERT_TRUE(port_.sdoUpload(node, 0x1000, 0, nullptr, nullptr));
  // One request more with a wait: the boards answered every earlier request
  // before this one.
  for (const int node : {5, 16, 100}) {
    int size = 0;
    unsigned char out[8];
    // A waited upload returns only after its own reply has arrived.
    ASSERT_TRUE(port_.sdoUpload(node, 0x1000, 0, &size, out));
  }
  std::vector<int> ids;
  CNodeRecord node;
  for (bool more = port_.firstNode(&node); more; more = port_.nextNode(&node))
    ids.push_back(node.m_nodeId);
  EXPECT_EQ(ids, (std::vector<int>{5, 16, 100}));
}

// A peer on bus 0 writes frames from 0x181 without pause, with byte 0 counting up and the port
// reset after a failed write. It keeps going until more than 200 lines have been shown.
TEST_P(PortE2E, CloseWhileFramesStreamInLeavesNoLaterLine) {
  std::shared_ptr<vcan::Bus> bus = vcan::Bus::open(0);
  ASSERT_TRUE(bus);
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "gui port streamer";
  std::unique_ptr<vcan::Port> peer = bus->attach(options);
  ASSERT_TRUE(peer);
  std::atomic<bool> stop{false};
  std::thread streamer([&] {
    vcan::Frame f;
    f.id = 0x181;
    f.dlc = 8;
    while (!stop) {
      if (peer->write(f) != vcan::WriteResult::kOk)
        peer->reset(false);
      ++f.data[0];
    }
  });
  ASSERT_TRUE(view_.waitFor([](const std::vector<Line>& lines) { return lines.size() > 200; }));
  port_.closeServer();
  // Lines are counted right after the close; 0x182 probe frames follow, and the count must not
  // grow.
  const std::size_t atClose = view_.lines().size();
  // More frames keep coming on the bus; none reaches the closed port.
  vcan::Frame probe;
  probe.id = 0x182;
  for (int i = 0; i < 100; ++i)
    peer->write(probe);
  stop = true;
  streamer.join();
  EXPECT_EQ(view_.lines().size(), atClose);
}

// Both servers run every PortE2E test, and the name generator gives each instance a readable
// suffix.
INSTANTIATE_TEST_SUITE_P(Servers, PortE2E,
                         testing::Values(Server{CANLIB_SERVER, "0", PIMBRY_PATH},
                                         Server{NICAN_SERVER, "can0", OSTREL_PATH}),
                         [](const testing::TestParamInfo<Server>& p) {
                           return std::string(p.param.type == CANLIB_SERVER ? "Pimbry" : "Ostrel");
                         });

// A silent board: the one time-out of these tests.
TEST(PortE2ESilent, UploadFailsAfterTheTimeOut) {
  // Only the first server is used here, with no view attached.
  ASSERT_TRUE(port_test::registerServer(PIMBRY_PATH));
  CCanopenPort port;
  ASSERT_EQ(port.openServer(CANLIB_SERVER), OPEN_SUCCESS);
  ASSERT_TRUE(port.initialiseBus("0", "125000").ok());
  // A silent node never answers, so the upload has to end on its time-out.
  daxo::NodeOptions silent;
  silent.silent = true;
  auto started = daxo::BusRunner::start(0, {{16, silent}});
  ASSERT_TRUE(started.ok()) << started.message();
  auto board = std::move(started).value();
  int size = 0;
  unsigned char out[8];
  EXPECT_FALSE(port.sdoUpload(16, 0x1000, 0, &size, out));
  EXPECT_EQ(WaitForSingleObject(port.m_replyEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "left armed";
  // The port is closed before the board stops, in the same order as the fixture.
  port.closeServer();
  board->stop();
}

}  // namespace
