// A server object created by ProgID, one recording sink advised on it, and
// peers on the buses it opens.
#pragma once

#include "tests/can_server/canlib/canlib_spy.h"
#include "tests/can_server/canlib/pimbry_env.h"
#include "tests/support/recording_sink.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace pimbry_test {

using Event = velnor_test::SinkEvent;
using velnor_test::fileTimeNow;
using velnor_test::RecordingSink;

class BusFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setUpProcess();
    spyClear();
    server = createServer();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(advise(server, &sink), 0u);
  }
  void TearDown() override { release(); }

  void release() { server.Release(); }

  // Attaches a peer to bus `channel` and opens the bus on the server.
  std::string open(int channel, const char* parameters = "125000") {
    peerOn(channel);
    std::string name = busName(channel);
    EXPECT_EQ(server->createBUS(name.c_str(), parameters), S_OK) << name;
    return name;
  }

  vcan::Port& peerOn(int channel) {
    auto& peer = peers[channel];
    if (!peer)
      peer = attachPeer(channel, &buses[channel]);
    return *peer;
  }

  vcan::Target serverTarget(int channel) { return vcan::Target::slot(serverSlot(*buses[channel])); }

  // The server's next write on `channel` meets a full transmit queue whose
  // wait fails with `status`: the write's final status is `status`.
  void failNextWrite(int channel, int status) {
    vcan::Bus& bus = *buses[channel];
    ASSERT_EQ(bus.inject(serverTarget(channel), vcan::FaultKind::kTxQueueFull, 1), 1);
    ASSERT_EQ(bus.inject(serverTarget(channel), vcan::FaultKind::kWaitFailure, 1, status), 1);
  }

  static vcan::Frame dataFrame(std::uint32_t id, std::initializer_list<std::uint8_t> bytes) {
    vcan::Frame frame;
    frame.id = id;
    frame.dlc = static_cast<std::uint8_t>(bytes.size());
    std::uint8_t i = 0;
    for (std::uint8_t b : bytes)
      frame.data[i++] = b;
    return frame;
  }

  CComPtr<ICANserver> server;
  RecordingSink sink{1};
  std::map<int, std::shared_ptr<vcan::Bus>> buses;
  std::map<int, std::unique_ptr<vcan::Port>> peers;
};

inline std::vector<LONG> errorsOf(RecordingSink& sink) {
  std::vector<LONG> out;
  for (const Event& e : sink.events(Event::Kind::kError))
    out.push_back(e.error);
  return out;
}

}  // namespace pimbry_test
