// Shared pieces of the Ostrel tests: the fixture that registers libostrel.so
// and opens a peer participant on a virtual bus, and spy filters.
#pragma once

#include "platform/vcan/vcan.h"
#include "tests/can_server/nican/nican_spy.h"
#include "tests/can_server/nican/server_support.h"

#include <memory>
#include <string>
#include <vector>

class OstrelTest : public ServerTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An Ostrel server with its sink.
  ServerHandle createOstrel() { return create(u"NICANserver+"); }
  // A participant on bus `number` that is on the bus, to talk to the server.
  std::unique_ptr<vcan::Port> attachPeer(int number);
  // The bus slot of the NI-CAN object canN opened by the server.
  int serverSlot(int number);
  // The handle the last successful open of `object` gave.
  NCTYPE_OBJH handleOf(const std::string& object);
  // Reads the next frame the peer received, failing the test after 5 s.
  vcan::Frame readFrame(vcan::Port& peer);

  std::vector<std::shared_ptr<vcan::Bus>> m_buses;
};

// An Ostrel server with "NICANserver+:can0" open on bus 0 and a peer on
// that bus.
class OstrelCan0Test : public OstrelTest {
 protected:
  static constexpr const char* kBus = "NICANserver+:can0";

  void SetUp() override;

  std::shared_ptr<vcan::Bus> bus() { return m_buses.front(); }

  std::unique_ptr<vcan::Port> m_peer;
  ServerHandle m_h;
  int m_slot = -1;           // the server's bus slot
  NCTYPE_OBJH m_handle = 0;  // its NI-CAN object can0
};

// The calls made on `handle` from client threads: everything but the waits
// of the receive thread (mask 0x31) and its reads; markers are kept.
std::vector<nican_spy::Call> clientCalls(const std::vector<nican_spy::Call>& calls,
                                         NCTYPE_OBJH handle);
