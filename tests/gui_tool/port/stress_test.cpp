// The port under load, for the thread sanitizer: frames stream in on the
// receive thread, a second thread sends, and the GUI-side thread replaces
// the server ("Initialise": close, open, initialise with the same bus) over
// and over. No crash, no deadlock, no use after free.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/vcan/vcan.h"
#include "tests/gui_tool/port/port_fixture.h"
#include "tests/gui_tool/port/server_env.h"

namespace {

// Counts lines; appendLine may run on any thread at any time.
class CountingView final : public IPortView {
 public:
  void appendLine(const char*, LineKind kind) override { ++lines[kind]; }
  void refreshNodeList() override { ++refreshes; }
  int selectedNodeId() override { return -1; }
  std::atomic<long> lines[3] = {0, 0, 0};
  std::atomic<long> refreshes{0};
};

TEST(PortStress, ReceiveSendAndInitialiseAtOnce) {
  ASSERT_TRUE(port_test::registerServer(PIMBRY_PATH));
  CCanopenPort port;
  CountingView view;
  port.m_view = &view;
  port.m_displayFormat = DISPLAY_CANOPEN;
  ASSERT_EQ(port.openServer(CANLIB_SERVER), OPEN_SUCCESS);
  ASSERT_TRUE(port.initialiseBus("0", "125000").ok());

  std::shared_ptr<vcan::Bus> bus = vcan::Bus::open(0);
  ASSERT_TRUE(bus);
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "gui port stress peer";
  std::unique_ptr<vcan::Port> peer = bus->attach(options);
  ASSERT_TRUE(peer);

  std::atomic<bool> stop{false};
  std::thread streamer([&] {
    vcan::Frame f;
    f.dlc = 8;
    for (unsigned i = 0; !stop; ++i) {
      // Boot-ups and scan replies too, so the node list grows while the
      // server is replaced.
      f.id = (i % 3 == 0) ? 0x700 + (i / 3) % 128 : (i % 3 == 1) ? 0x590 : 0x181;
      f.data[0] = (i % 3 == 1) ? 0x43 : 0;
      f.data[1] = 0x00;
      f.data[2] = 0x10;
      if (peer->write(f) != vcan::WriteResult::kOk)
        peer->reset(false);
    }
  });
  std::thread sender([&] {
    const unsigned char data[4] = {1, 2, 3, 4};
    while (!stop) {
      port.sendSync();
      port.sendToNode(0x200, 5, 4, data);
      port.sdoUpload(7, 0x1000, 0, nullptr, nullptr);
    }
  });

  for (int i = 0; i < 1000; ++i) {
    port.closeServer();
    ASSERT_EQ(port.openServer(CANLIB_SERVER), OPEN_SUCCESS) << i;
    ASSERT_TRUE(port.initialiseBus(nullptr, nullptr).ok()) << i;
  }
  stop = true;
  sender.join();
  streamer.join();
  port.m_view = nullptr;
  port.closeServer();
  EXPECT_GT(view.lines[LINE_SENT].load(), 0);
  EXPECT_GT(view.lines[LINE_STATUS].load(), 0);
}

}  // namespace
