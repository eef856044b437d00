// openServer's results against the COM runtime: no server registered, a
// class that cannot be created, a server without connection points, and a
// port that is open already. Each test runs in its own registry.
#include <gtest/gtest.h>

#include <thread>

#include "tests/gui_tool/port/port_fixture.h"
#include "tests/gui_tool/port/server_env.h"

namespace {

// With no server registered, openServer reports the ProgID missing, leaves the port closed and
// still records the requested type. initialiseBus then fails before reaching any server, so it
// carries no HRESULT.
TEST(OpenServer, UnregisteredProgId) {
  CCanopenPort port;
  EXPECT_FALSE(CCanPort::isServerRegistered(CANLIB_SERVER));
  EXPECT_EQ(port.openServer(CANLIB_SERVER), OPEN_PROGID_NOT_FOUND);
  EXPECT_FALSE(port.m_open);
  EXPECT_EQ(port.m_type, CANLIB_SERVER);
  port_test::expectNoServerOrText(port.initialiseBus("0", "125000"));
}

// Registering "NICANserver+" makes NICAN_SERVER count as registered, but its class has no library,
// so creation fails and no server pointer is kept.
TEST(OpenServer, ClassWithoutLibrary) {
  ASSERT_TRUE(port_test::registerFakeClass("NICANserver+", ""));
  EXPECT_TRUE(CCanPort::isServerRegistered(NICAN_SERVER));
  CCanopenPort port;
  EXPECT_EQ(port.openServer(NICAN_SERVER), OPEN_CREATE_FAILED);
  EXPECT_FALSE(port.m_open);
  EXPECT_EQ(port.m_server, nullptr);
}

// The server is created but its Advise fails. openServer must drop both the server and the
// callback, so that a second call fails the same way instead of reporting OPEN_ALREADY_OPEN.
TEST(OpenServer, ServerWhoseAdviseFails) {
  ASSERT_TRUE(port_test::registerFakeClass("KVCANserver+", NO_ADVISE_SERVER_PATH));
  CCanopenPort port;
  EXPECT_EQ(port.openServer(CANLIB_SERVER), OPEN_ADVISE_FAILED);
  EXPECT_FALSE(port.m_open);
  EXPECT_EQ(port.m_server, nullptr);
  EXPECT_EQ(port.m_callBack, nullptr);
  EXPECT_EQ(port.openServer(CANLIB_SERVER), OPEN_ADVISE_FAILED) << "nothing was left open";
}

// The port is built and destroyed on a thread in a single-threaded apartment. Joining the thread
// before the check orders the write of result before it is read.
TEST(OpenServer, ThreadInASingleThreadedApartment) {
  OpenResult result = OPEN_SUCCESS;
  std::thread gui([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CCanopenPort port;
    result = port.openServer(CANLIB_SERVER);
  });
  gui.join();
  EXPECT_EQ(result, OPEN_COM_FAILED);
}

// NO_INTERFACE is refused without touching the port. A second openServer on an open port is
// refused with OPEN_ALREADY_OPEN and keeps the first server and type.
TEST(OpenServer, NoInterfaceAndAlreadyOpen) {
  CCanopenPort port;
  EXPECT_EQ(port.openServer(NO_INTERFACE), OPEN_NO_INTERFACE);
  EXPECT_EQ(port.m_type, NO_INTERFACE) << "nothing touched";
  ASSERT_TRUE(port_test::registerServer(PIMBRY_PATH));
  ASSERT_EQ(port.openServer(CANLIB_SERVER), OPEN_SUCCESS);
  ICANserver* first = port.m_server;
  EXPECT_EQ(port.openServer(NICAN_SERVER), OPEN_ALREADY_OPEN);
  EXPECT_EQ(port.m_server, first);
  EXPECT_EQ(port.m_type, CANLIB_SERVER);
}

}  // namespace
