// Opening NI-CAN buses through COM: object names, parameter strings and the
// attribute list they configure, open failures.
#include "tests/can_server/nican/ostrel_test_support.h"

#include <gmock/gmock.h>

namespace {

using nican_spy::Call;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// One parameter string and the baud rate and read-queue length it should configure.
struct ParameterCase {
  const char* parameters;
  std::uint32_t baud_bps;
  std::uint32_t read_queue;
};

// Tokens split on spaces or tabs. An unreadable baud sets both to the defaults 125000 and 140,
// even with a valid queue token ("abc 50"). An unreadable queue keeps the baud and uses 140.
// "500000,50" is read as baud 500000 with the default queue.
const ParameterCase kParameterCases[] = {
    {"", 125000, 140},          {"250000", 250000, 140},
    {"500000 50", 500000, 50},  {"  1000000\t 7", 1000000, 7},
    {"abc 50", 125000, 140},    {"250000 x", 250000, 140},
    {"500000,50", 500000, 140},
};

TEST_F(OstrelTest, CreateBus_ParametersConfigureTheInterface) {
  ServerHandle h = createOstrel();
  ASSERT_NE(h.server, nullptr);
  // One bus per case, each on its own object, so one server object holds them all.
  for (size_t i = 0; i < std::size(kParameterCases); ++i) {
    const ParameterCase& c = kParameterCases[i];
    std::string object = "can" + std::to_string(i);
    std::string name = "NICANserver+:" + object;
    SCOPED_TRACE(std::string("parameters \"") + c.parameters + "\"");
    // Clearing per case leaves only this bus's configure call in the log.
    nican_spy::clear();
    ASSERT_EQ(h.server->createBUS(name.c_str(), c.parameters), S_OK);

    std::vector<Call> configs = nican_spy::ofKind(nican_spy::calls(), Call::Kind::kConfig);
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].text, object);
    EXPECT_THAT(configs[0].ids, ElementsAre(0x80000007u, 0x80000006u, 0x80000013u, 0x80000014u,
                                            0x80010001u, 0x80010002u, 0x80010003u, 0x80010004u));
    // Only the first and third values follow the parameters; the second is always 1, the fourth 10
    // and the last four 0.
    EXPECT_THAT(configs[0].values, ElementsAre(c.baud_bps, 1u, c.read_queue, 10u, 0u, 0u, 0u, 0u));

    // The interface took them.
    NCTYPE_OBJH handle = handleOf(object);
    std::uint32_t baud = 0;
    std::uint32_t queue = 0;
    // These queries go through the interposed ncGetAttribute, so they are logged too, after the
    // configure call.
    EXPECT_EQ(ncGetAttribute(handle, NC_ATTR_BAUD_RATE, 4, &baud), 0);
    EXPECT_EQ(ncGetAttribute(handle, NC_ATTR_READ_Q_LEN, 4, &queue), 0);
    EXPECT_EQ(baud, c.baud_bps);
    EXPECT_EQ(queue, c.read_queue);
  }
}

TEST_F(OstrelTest, CreateBus_SameNameKeepsFirstParameters) {
  ServerHandle h = createOstrel();
  ASSERT_EQ(h.server->createBUS("NICANserver+:can0", "250000"), S_OK);
  // The second call still returns S_OK but opens nothing, so the baud stays at the first call's
  // 250000.
  ASSERT_EQ(h.server->createBUS("NICANserver+:can0", "500000 50"), S_OK);
  std::vector<Call> opens = nican_spy::ofKind(nican_spy::calls(), Call::Kind::kOpen);
  ASSERT_EQ(opens.size(), 1u);
  std::uint32_t baud = 0;
  EXPECT_EQ(ncGetAttribute(opens[0].handle, NC_ATTR_BAUD_RATE, 4, &baud), 0);
  EXPECT_EQ(baud, 250000u);
}

TEST_F(OstrelTest, CreateBus_OpensTheObjectNamedAfterTheColon) {
  auto peer = attachPeer(1);
  ServerHandle h = createOstrel();
  // The peer is attached before the object is opened, so it receives the frame sent on can1.
  ASSERT_EQ(h.server->createBUS("NICANserver+:can1", ""), S_OK);
  std::vector<Call> opens = nican_spy::ofKind(nican_spy::calls(), Call::Kind::kOpen);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].text, "can1");

  const unsigned char data[2] = {0xAB, 0xCD};
  ASSERT_EQ(h.server->sendMessage("NICANserver+:can1", 0x101, 2, data), S_OK);
  vcan::Frame frame = readFrame(*peer);
  EXPECT_EQ(frame.id, 0x101u);
  EXPECT_EQ(frame.dlc, 2);
  EXPECT_EQ(frame.data[0], 0xAB);
  EXPECT_EQ(frame.data[1], 0xCD);
}

struct BadNameCase {
  const char* name;
  bool configured;  // the configure and open calls were made
};

TEST_F(OstrelTest, CreateBus_NamesThatOpenNothingGiveSFalse) {
  const BadNameCase cases[] = {
      {"NICANserver+can1", false},    // no colon: nothing is called
      {"NICANserver+:", true},        // empty object name
      {"NICANserver+:a:can1", true},  // the whole rest is the name
  };
  ServerHandle h = createOstrel();
  for (const BadNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    nican_spy::clear();
    // Only the name without a colon is rejected before any NI-CAN call; the other two reach
    // configure and open and still end in S_FALSE.
    EXPECT_EQ(h.server->createBUS(c.name, ""), S_FALSE);
    std::vector<Call> calls = nican_spy::calls();
    EXPECT_EQ(nican_spy::ofKind(calls, Call::Kind::kOpen).size(), c.configured ? 1u : 0u);
    EXPECT_EQ(nican_spy::ofKind(calls, Call::Kind::kConfig).size(), c.configured ? 1u : 0u);
    // Nothing was stored: a write to that name finds no bus.
    const unsigned char byte = 1;
    EXPECT_EQ(h.server->sendMessage(c.name, 1, 1, &byte), S_FALSE);
  }
  // None of the rejected names raised a sink event.
  EXPECT_TRUE(h.sink->events().empty());
}

TEST_F(OstrelTest, CreateBus_FailedOpenIsRetriedByTheNextCall) {
  auto bus = vcan::Bus::open(2);
  ASSERT_NE(bus, nullptr);
  // The virtual bus is opened before the server, so its next open can be made to fail once with
  // NICAN_ERR_DRIVER.
  bus->failOpens(static_cast<std::int32_t>(NICAN_ERR_DRIVER), 1);
  ServerHandle h = createOstrel();
  EXPECT_EQ(h.server->createBUS("NICANserver+:can2", ""), S_FALSE);
  // The failed open stored nothing, so the same name is opened again and now succeeds.
  EXPECT_EQ(h.server->createBUS("NICANserver+:can2", ""), S_OK);
  std::vector<Call> opens = nican_spy::ofKind(nican_spy::calls(), Call::Kind::kOpen);
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].status, NICAN_ERR_DRIVER);
  EXPECT_EQ(opens[1].status, 0);
}

TEST_F(OstrelTest, Release_StopsTheReceiveThreadAndClosesEveryObject) {
  ServerHandle h = createOstrel();
  ASSERT_EQ(h.server->createBUS("NICANserver+:can0", ""), S_OK);
  ASSERT_EQ(h.server->createBUS("NICANserver+:can1", ""), S_OK);
  NCTYPE_OBJH first = handleOf("can0");
  NCTYPE_OBJH second = handleOf("can1");
  release(h);
  std::vector<Call> closes = nican_spy::ofKind(nican_spy::calls(), Call::Kind::kClose);
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0].handle, first);  // key order
  EXPECT_EQ(closes[1].handle, second);
  // No call reached an object after it was closed.
  std::vector<Call> calls = nican_spy::calls();
  // A call logged after a close that carries the same handle means the closed object was still
  // used.
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind != Call::Kind::kClose)
      continue;
    for (size_t j = i + 1; j < calls.size(); ++j)
      EXPECT_NE(calls[j].handle, calls[i].handle) << "call after close";
  }
}

}  // namespace
