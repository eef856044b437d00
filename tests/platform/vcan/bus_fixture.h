// A test fixture that gives each test its own bus segment prefix (so tests
// run in parallel) and removes the segments it used afterwards (those of a
// killed test go with a later test process).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/vcan/vcan.h"
#include "tests/support/suite_segments.h"

namespace vcan_test {

class BusFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
      if (c == '/') {
        c = '_';
      }
    }
    prefix_ = velnor_test::suiteSegmentPrefix(name.substr(0, 100));
    setenv("VELNOR_VCAN_PREFIX", prefix_.c_str(), 1);
  }

  void TearDown() override {
    for (int n = 0; n < kBusesUsed; ++n) {
      vcan::unlinkBus(n);
    }
  }

  std::shared_ptr<vcan::Bus> bus(int number = 0) {
    std::string error;
    auto b = vcan::Bus::open(number, &error);
    EXPECT_TRUE(b) << error;
    return b;
  }

  // A participant on the bus, acknowledging.
  std::unique_ptr<vcan::Port> peer(int number = 0, bool listen_only = false) {
    vcan::AttachOptions options;
    options.on_bus = true;
    options.listen_only = listen_only;
    options.label = "test peer";
    auto b = bus(number);
    return b ? b->attach(options) : nullptr;
  }

  static constexpr int kBusesUsed = 11;  // tests use buses 0..10
  std::string prefix_;
};

inline vcan::Frame dataFrame(std::uint32_t id, std::initializer_list<std::uint8_t> bytes) {
  vcan::Frame frame;
  frame.id = id;
  for (std::uint8_t b : bytes) {
    frame.data[frame.dlc++] = b;
  }
  return frame;
}

}  // namespace vcan_test
