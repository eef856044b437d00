// The fixture of the servers' tests through COM: each test gets its own bus
// prefix and registry file, registers the server libraries and creates
// server objects by ProgID, each with a recording sink advised.
#pragma once

#include "can_server/interface/can_server.h"
#include "platform/atl/atl_ptr.h"
#include "platform/com/com.h"
#include "tests/support/private_environment.h"
#include "tests/support/recording_sink.h"
#include "tests/support/registry_values.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using velnor_test::RecordingSink;
using velnor_test::SinkEvent;

// A server object with its advised sink; the fixture holds both.
struct ServerHandle {
  ICANserver* server = nullptr;
  RecordingSink* sink = nullptr;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // dlopen()s the library and runs its DllRegisterServer; the result.
  HRESULT registerLibrary(const char* path);
  HRESULT unregisterLibrary(const char* path);
  // Creates the server by ProgID and advises a new sink; fails the test
  // (and returns nulls) when that does not work.
  ServerHandle create(const char16_t* prog_id);
  // Releases the server (which releases the sink) before TearDown does.
  void release(ServerHandle& handle);

  std::string m_registryPath;

 private:
  // dlopen()s the library and calls its export `name` (a registration call).
  HRESULT callRegistration(const char* path, const char* name);

  struct Held {
    CComPtr<ICANserver> server;
    std::unique_ptr<RecordingSink> sink;  // outlives the server's reference
  };
  std::unique_ptr<velnor_test::PrivateEnvironment> m_environment;
  std::vector<Held> m_servers;
  std::vector<void*> m_libraries;
};

// The registry's default (or named) string value of HKCR\<key>, or "<none>".
std::string registryValue(const std::string& key, const char* name = nullptr);
using velnor_test::registryKeyExists;
