// A virtual bus of the test's own (own VELNOR_VCAN_PREFIX) with a plain
// participant that plays the client: it writes frames and waits for the ones
// the boards send.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcan/vcan.h"
#include "sim/bus_runner.h"
#include "tests/support/suite_segments.h"

namespace daxo::test {

constexpr int kBus = 7;

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string prefix = velnor_test::suiteSegmentPrefix(
        std::string("sim-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ::setenv("VELNOR_VCAN_PREFIX", prefix.c_str(), 1);
    std::string error;
    bus_ = vcan::Bus::open(kBus, &error);
    ASSERT_TRUE(bus_) << error;
    vcan::AttachOptions options;
    options.on_bus = true;
    options.label = "sim test client";
    client_ = bus_->attach(options, &error);
    ASSERT_TRUE(client_) << error;
  }
  void TearDown() override {
    client_.reset();
    bus_.reset();
    vcan::unlinkBus(kBus);
  }

  void write(const Frame& f) { ASSERT_EQ(client_->write(toBus(f)), vcan::WriteResult::kOk); }

  // The next received frame that matches, within timeout_ms; frames that do
  // not match are skipped.
  std::optional<Frame> waitFor(const std::function<bool(const Frame&)>& match,
                               int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      vcan::Frame f;
      if (left <= 0 || client_->read(f, static_cast<int>(left)) != vcan::ReadResult::kFrame) {
        return std::nullopt;
      }
      const Frame got = fromBus(f);
      if (match(got)) {
        return got;
      }
    }
  }
  std::optional<Frame> waitForId(std::uint16_t id, int timeout_ms = 5000) {
    return waitFor([id](const Frame& f) { return f.id == id; }, timeout_ms);
  }
  // Waits until a frame of each identifier came, in any order (boards run on
  // threads of their own). Returns false on a time-out.
  bool waitForAll(std::vector<std::uint16_t> ids) {
    while (!ids.empty()) {
      auto f = waitFor(
          [&](const Frame& g) { return std::find(ids.begin(), ids.end(), g.id) != ids.end(); });
      if (!f) {
        return false;
      }
      ids.erase(std::find(ids.begin(), ids.end(), f->id));
    }
    return true;
  }
  // Writes a request and waits for the answer on the given identifier.
  std::optional<Frame> exchange(const Frame& request, std::uint16_t replyId) {
    write(request);
    return waitForId(replyId);
  }

  std::shared_ptr<vcan::Bus> bus_;
  std::unique_ptr<vcan::Port> client_;
};

}  // namespace daxo::test
