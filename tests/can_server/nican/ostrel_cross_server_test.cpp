// Pimbry and Ostrel in one process on one virtual bus: CANlib channel 0 and
// NI-CAN object can0 are the same bus, in both directions.
#include "tests/can_server/nican/ostrel_test_support.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;

class OstrelCrossServerTest : public OstrelTest {};

TEST_F(OstrelCrossServerTest, FramesCrossBetweenPimbryChannel0AndOstrelCan0) {
  // Both servers run in this process: the KVCANserver+ one comes through the registered library,
  // the NI-CAN one through createOstrel.
  ASSERT_EQ(registerLibrary(VELNOR_PIMBRY_LIBRARY), S_OK);
  ServerHandle pimbry = create(u"KVCANserver+");
  ServerHandle ostrel = createOstrel();
  ASSERT_NE(pimbry.server, nullptr);
  ASSERT_NE(ostrel.server, nullptr);
  ASSERT_EQ(pimbry.server->createBUS("KVCANserver+:0", "125000"), S_OK);
  ASSERT_EQ(ostrel.server->createBUS("NICANserver+:can0", "125000"), S_OK);

  const unsigned char to_ostrel[3] = {0x01, 0x02, 0x03};
  // 0x181 leaves on channel 0 and has to reach can0 with its identifier, length and bytes intact.
  ASSERT_EQ(pimbry.server->sendMessage("KVCANserver+:0", 0x181, 3, to_ostrel), S_OK);
  ASSERT_TRUE(ostrel.sink->waitForCount(SinkEvent::Kind::kChange, 1));
  SinkEvent got = ostrel.sink->events(SinkEvent::Kind::kChange).at(0);
  EXPECT_EQ(got.bus, "NICANserver+:can0");
  EXPECT_EQ(got.cobID, 0x181);
  EXPECT_EQ(got.len, 3u);
  // The sink always reports eight data bytes with zeros past len: three bytes sent arrive as 1, 2,
  // 3 followed by five zeros.
  EXPECT_THAT(got.data, ElementsAre(1, 2, 3, 0, 0, 0, 0, 0));

  const unsigned char to_pimbry[2] = {0xFE, 0xED};
  ASSERT_EQ(ostrel.server->sendMessage("NICANserver+:can0", 0x601, 2, to_pimbry), S_OK);
  ASSERT_TRUE(pimbry.sink->waitForCount(SinkEvent::Kind::kChange, 1));
  got = pimbry.sink->events(SinkEvent::Kind::kChange).at(0);
  EXPECT_EQ(got.bus, "KVCANserver+:0");
  EXPECT_EQ(got.cobID, 0x601);
  EXPECT_EQ(got.len, 2u);
  EXPECT_THAT(got.data, ElementsAre(0xFE, 0xED, 0, 0, 0, 0, 0, 0));

  // Neither server heard itself.
  EXPECT_EQ(ostrel.sink->events(SinkEvent::Kind::kChange).size(), 1u);
  // One change event per sink means each server received only the other's frame and no echo of its
  // own.
  EXPECT_EQ(pimbry.sink->events(SinkEvent::Kind::kChange).size(), 1u);
}

}  // namespace
