// The server object's bus table: the result convention, one channel per
// exact name, the open sequence with its bit timing, error texts, release.
#include "tests/can_server/canlib/bus_fixture.h"

#include "platform/canlib/canlib.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

namespace {

using pimbry_test::advise;
using pimbry_test::BusFixture;
using pimbry_test::CanCall;
using pimbry_test::RecordingSink;
using pimbry_test::spyCalls;
using pimbry_test::spyHandleOfChannel;

class BusTable : public BusFixture {
 protected:
  ICANserver* server_raw = nullptr;  // kept for a sink that calls in during release
};

std::vector<CanCall> callsOfHandle(int handle) {
  std::vector<CanCall> out;
  for (const CanCall& call : spyCalls())
    if (call.function != "canOpenChannel" && call.handle == handle)
      out.push_back(call);
  return out;
}

TEST_F(BusTable, NamesThatOpenNothingGiveSFalseAndNoEvent) {
  const unsigned char data[2] = {1, 2};
  EXPECT_EQ(server->createBUS("KVCANserver+", "125000"), S_FALSE) << "no colon";
  EXPECT_EQ(server->createBUS("KVCANserver+:abc", "125000"), S_FALSE) << "no channel number";
  EXPECT_EQ(server->createBUS("KVCANserver+:", "125000"), S_FALSE);
  EXPECT_TRUE(spyCalls("canOpenChannel").empty()) << "nothing is opened for them";
  EXPECT_EQ(server->sendMessage("KVCANserver+:0", 0x100, 2, data), S_FALSE);
  EXPECT_EQ(server->sendRemoteRequest("KVCANserver+:0", 0x100), S_FALSE);
  EXPECT_EQ(server->sendMessage("KVCANserver+:abc", 0x100, 2, data), S_FALSE);
  EXPECT_TRUE(sink.events().empty());
  EXPECT_TRUE(spyCalls("canWrite").empty());
}

TEST_F(BusTable, OneChannelPerExactName) {
  std::string name = open(1, "125000");
  EXPECT_EQ(server->createBUS(name.c_str(), "500000"), S_OK) << "already open";
  ASSERT_EQ(spyCalls("canOpenChannel").size(), 1u);
  auto params = spyCalls("canSetBusParams");
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].args[0], -4) << "the first parameters stay";

  // Another string for the same channel is another bus: its exclusive open fails.
  EXPECT_EQ(server->createBUS("KVCANserver+: 1", "125000"), S_FALSE);
  auto opens = spyCalls("canOpenChannel");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1].handle, 1);
  EXPECT_EQ(opens[1].result, canERR_CHANNEL_IN_USE);

  // Names compare byte for byte.
  const unsigned char data[1] = {9};
  vcan::Frame frame;
  EXPECT_EQ(server->sendMessage("kvcanserver+:1", 0x100, 1, data), S_FALSE);
  EXPECT_EQ(server->sendMessage("KVCANserver+: 1", 0x100, 1, data), S_FALSE);
  EXPECT_EQ(server->sendMessage("KVCANserver+:1 ", 0x100, 1, data), S_FALSE);
  EXPECT_EQ(peers[1]->read(frame, 0), vcan::ReadResult::kTimeout);
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, data), S_OK);
  EXPECT_TRUE(pimbry_test::readFrame(*peers[1], &frame));
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(BusTable, AFailedOpenStoresNothingAndTheNextOneTriesAgain) {
  peerOn(2);
  buses[2]->failOpens(canERR_NOCHANNELS, 1);
  std::string name = pimbry_test::busName(2);
  EXPECT_EQ(server->createBUS(name.c_str(), "125000"), S_FALSE);
  const unsigned char data[1] = {1};
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, data), S_FALSE);
  EXPECT_EQ(server->createBUS(name.c_str(), "125000"), S_OK);
  EXPECT_EQ(server->sendMessage(name.c_str(), 0x100, 1, data), S_OK);
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(BusTable, OpenSequenceAndBitTimingFromTheParameterString) {
  struct Case {
    const char* parameters;
    std::vector<long> bus_params;  // freq, tseg1, tseg2, sjw, noSamp, syncmode
  };
  const Case cases[] = {
      {"1000000", {-1, 0, 0, 0, 0, 0}},
      {"500000", {-2, 0, 0, 0, 0, 0}},
      {"250000", {-3, 0, 0, 0, 0, 0}},
      {"125000", {-4, 0, 0, 0, 0, 0}},
      {"100000", {-5, 0, 0, 0, 0, 0}},
      {"62000", {-6, 0, 0, 0, 0, 0}},
      {"50000", {-7, 0, 0, 0, 0, 0}},
      {"62500", {62500, 0, 0, 0, 0, 0}},
      {"", {-4, 0, 0, 0, 0, 0}},
      {"  ", {-4, 0, 0, 0, 0, 0}},
      {"125000 0", {125000, 0, 0, 0, 0, 0}},
      {"500000 4 3 1 1 0", {500000, 4, 3, 1, 1, 0}},
  };
  int channel = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    pimbry_test::spyClear();
    open(channel, c.parameters);
    int handle = spyHandleOfChannel(channel);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(spyCalls("canOpenChannel")[0].args, std::vector<long>{8}) << "exclusive";
    std::vector<CanCall> calls = callsOfHandle(handle);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].function, "canIoCtl");
    EXPECT_EQ(calls[0].args, (std::vector<long>{5, 0, 0}));
    EXPECT_EQ(calls[1].function, "canSetBusParams");
    EXPECT_EQ(calls[1].args, c.bus_params);
    EXPECT_EQ(calls[2].function, "canSetBusOutputControl");
    EXPECT_EQ(calls[2].args, std::vector<long>{4});
    EXPECT_EQ(calls[3].function, "canBusOn");
    ++channel;
  }
}

TEST_F(BusTable, AFailureAfterTheOpenClosesTheChannel) {
  struct Case {
    const char* what;
    const char* parameters;
    const char* fail;  // a call made to fail, or null
  };
  const Case cases[] = {
      {"bus parameters refused", "0", nullptr},
      {"bus parameters refused", "2000000", nullptr},
      {"output control fails", "125000", "canSetBusOutputControl"},
      {"bus on fails", "125000", "canBusOn"},
  };
  int channel = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pimbry_test::spyClear();
    peerOn(channel);
    if (c.fail != nullptr)
      pimbry_test::spyFailNext(c.fail, canERR_DRIVER);
    std::string name = pimbry_test::busName(channel);
    EXPECT_EQ(server->createBUS(name.c_str(), c.parameters), S_FALSE);
    int handle = spyHandleOfChannel(channel);
    ASSERT_GE(handle, 0);
    auto closes = spyCalls("canClose");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].handle, handle);
    // Nothing was left open: the exclusive channel opens again.
    EXPECT_EQ(server->createBUS(name.c_str(), "125000"), S_OK);
    ++channel;
  }
  EXPECT_TRUE(sink.events().empty()) << "a failed open raises no event";
}

TEST_F(BusTable, ErrorMessageIsTheLibraryTextAsBstr) {
  for (LONG status : {0, -1, -2, -13, -15, -12345, 7}) {
    VARIANT v;
    v.vt = VT_I4;  // a previous content that must not be freed
    v.lVal = 42;
    ASSERT_EQ(server->getErrorMessage(status, &v), S_OK);
    ASSERT_EQ(v.vt, VT_BSTR);
    ASSERT_NE(v.bstrVal, nullptr);
    char text[300] = {};
    canGetErrorText(status, text, sizeof text);
    std::u16string expected(text, text + std::char_traits<char>::length(text));
    EXPECT_EQ(std::u16string(v.bstrVal, SysStringLen(v.bstrVal)), expected) << status;
    EXPECT_FALSE(expected.empty()) << status;
    VariantClear(&v);
  }
}

TEST_F(BusTable, ReleaseClosesEveryBusInKeyOrderBeforeItReturns) {
  RecordingSink s2(2);
  ASSERT_EQ(advise(server, &s2), 2u);
  // Opened out of key order; the keys sort "...:41" < "...:42" < "...:43".
  open(43);
  open(41);
  open(42);
  int h41 = spyHandleOfChannel(41), h42 = spyHandleOfChannel(42), h43 = spyHandleOfChannel(43);
  release();
  std::vector<int> closed;
  for (const CanCall& call : spyCalls("canClose"))
    closed.push_back(call.handle);
  EXPECT_EQ(closed, (std::vector<int>{h41, h42, h43}));
  for (int channel : {41, 42, 43})
    EXPECT_EQ(buses[channel]->participantCount(), 1) << "only the peer is left on " << channel;
  EXPECT_EQ(sink.references(), 1u);
  EXPECT_EQ(s2.references(), 1u);
}

TEST_F(BusTable, ASinkWritingToAnotherBusWhileTheObjectIsReleasedFindsItOpen) {
  // Regression: buses were destroyed one after the other while the receive
  // threads of later keys could still run events whose sinks wrote to a bus
  // already destroyed. Bus :61 sorts before :62, whose event writes to :61.
  std::string first = open(61);
  open(62);
  std::atomic<bool> releasing{false};
  std::vector<HRESULT> results;
  sink.setHook([&](const pimbry_test::Event& e) {
    if (e.kind != pimbry_test::Event::Kind::kChange)
      return;
    releasing.wait(false);
    // Writes for longer than a receive round lasts, or until a close shows
    // up and a little after it: time enough to meet a bus that is gone.
    const unsigned char data[1] = {1};
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    int after_close = 0;
    while (std::chrono::steady_clock::now() < until && after_close < 100) {
      results.push_back(server_raw->sendMessage(first.c_str(), 1, 1, data));
      if (!spyCalls("canClose").empty())
        ++after_close;
    }
  });
  server_raw = server;
  ASSERT_TRUE(pimbry_test::writeAcknowledged(*peers[62], dataFrame(0x100, {1})));
  ASSERT_TRUE(sink.waitForCount(pimbry_test::Event::Kind::kChange, 1));
  releasing.store(true);
  releasing.notify_all();
  release();  // returns once the event above has ended
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results, std::vector<HRESULT>(results.size(), S_OK)) << "every bus stays open";
}

TEST_F(BusTable, TwoThreadsOpeningOneNewNameOpenItOnce) {
  peerOn(50);
  std::string name = pimbry_test::busName(50);
  std::latch start(2);
  HRESULT results[2] = {E_FAIL, E_FAIL};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread([&, i] {
      start.arrive_and_wait();
      results[i] = server->createBUS(name.c_str(), "125000");
    });
  }
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(results[0], S_OK);
  EXPECT_EQ(results[1], S_OK);
  EXPECT_EQ(spyCalls("canOpenChannel").size(), 1u);
}

TEST_F(BusTable, CreateBusIsRefusedOnceReleaseHasBegun) {
  // A call that reaches the object after its release began (here: made while
  // the release closes its first bus) must open nothing.
  open(71);
  peerOn(79);
  std::string late = pimbry_test::busName(79);
  HRESULT result = E_FAIL;
  pimbry_test::spyAfterNext("canClose",
                            [&](int) { result = server_raw->createBUS(late.c_str(), ""); });
  server_raw = server;
  release();
  EXPECT_EQ(result, S_FALSE);
  EXPECT_EQ(spyHandleOfChannel(79), -1) << "nothing opened";
  EXPECT_EQ(buses[79]->participantCount(), 1);
}

}  // namespace
