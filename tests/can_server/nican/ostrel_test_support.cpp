/*
 * Implements the Ostrel fixtures on top of ServerTest. OstrelTest registers libostrel.so and
 * clears the NI-CAN spy. OstrelCan0Test then attaches a peer on bus 0, creates a server, opens
 * can0 on it, and finds the server's bus slot and its NI-CAN handle from the bus participants and
 * the spy record. These lookups work only after the server has opened its object. clientCalls
 * filters a spy record down to one handle's client-side calls.
 */
#include "tests/can_server/nican/ostrel_test_support.h"

void OstrelTest::SetUp() {
  ServerTest::SetUp();
  nican_spy::clear();
  ASSERT_EQ(registerLibrary(VELNOR_OSTREL_LIBRARY), S_OK);
}

void OstrelTest::TearDown() {
  // The base TearDown releases the servers while the buses in m_buses are still held.
  ServerTest::TearDown();
  m_buses.clear();
}

void OstrelCan0Test::SetUp() {
  OstrelTest::SetUp();
  // An ASSERT failure in the base SetUp is fatal, so the rest of setup is skipped.
  if (HasFatalFailure())
    return;
  m_peer = attachPeer(0);
  m_h = createOstrel();
  ASSERT_NE(m_h.server, nullptr);
  ASSERT_EQ(m_h.server->createBUS(kBus, ""), S_OK);
  m_slot = serverSlot(0);
  m_handle = handleOf("can0");
}

std::unique_ptr<vcan::Port> OstrelTest::attachPeer(int number) {
  auto bus = vcan::Bus::open(number);
  EXPECT_NE(bus, nullptr);
  if (!bus)
    return nullptr;
  // m_buses keeps every opened bus alive for the whole test, and bus() returns the first one.
  m_buses.push_back(bus);
  vcan::AttachOptions options;
  options.on_bus = true;
  options.label = "test peer";
  return bus->attach(options);
}

int OstrelTest::serverSlot(int number) {
  auto bus = vcan::Bus::open(number);
  for (const vcan::ParticipantInfo& p : bus->participants())
    if (p.label.rfind("nican", 0) == 0)
      return p.slot;
  ADD_FAILURE() << "no NI-CAN object on bus " << number;
  return -1;
}

NCTYPE_OBJH OstrelTest::handleOf(const std::string& object) {
  NCTYPE_OBJH handle = 0;
  for (const nican_spy::Call& c : nican_spy::calls())
    if (c.kind == nican_spy::Call::Kind::kOpen && c.status == 0 && c.text == object)
      handle = c.handle;
  EXPECT_NE(handle, 0u) << "no open of " << object;
  return handle;
}

vcan::Frame OstrelTest::readFrame(vcan::Port& peer) {
  vcan::Frame frame;
  EXPECT_EQ(peer.read(frame, 5000), vcan::ReadResult::kFrame) << "no frame on the bus";
  return frame;
}

std::vector<nican_spy::Call> clientCalls(const std::vector<nican_spy::Call>& calls,
                                         NCTYPE_OBJH handle) {
  using Kind = nican_spy::Call::Kind;
  std::vector<nican_spy::Call> out;
  for (const nican_spy::Call& c : calls) {
    // Markers are kept whatever their handle, so they show where in the sequence an event fired.
    if (c.kind == Kind::kMark) {
      out.push_back(c);
      continue;
    }
    if (c.handle != handle || c.kind == Kind::kRead)
      continue;
    // Waits without the NC_ST_WRITE_SUCCESS bit are dropped, and so are reads.
    if (c.kind == Kind::kWait && (c.arg & NC_ST_WRITE_SUCCESS) == 0)
      continue;
    out.push_back(c);
  }
  return out;
}
