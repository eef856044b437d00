// A powered-on DAXO node driven frame by frame, with helpers that build the
// requests a client sends and the replies the node must give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/daxo_node.h"

namespace daxo::test {

constexpr std::uint8_t kNode = 5;

inline std::uint8_t lo(std::uint16_t v) {
  return static_cast<std::uint8_t>(v);
}
inline std::uint8_t hi(std::uint16_t v) {
  return static_cast<std::uint8_t>(v >> 8);
}

// An SDO request of eight bytes to kNode.
inline Frame sdoRequest(std::initializer_list<std::uint8_t> bytes) {
  Frame f = makeFrame(kSdoRxBase + kNode, bytes);
  f.len = 8;
  return f;
}
inline Frame uploadRequest(std::uint16_t index, std::uint8_t sub) {
  return sdoRequest({0x40, lo(index), hi(index), sub, 0, 0, 0, 0});
}
// Expedited download of a 32-bit word with the given command byte.
inline Frame downloadRequest(std::uint8_t command, std::uint16_t index, std::uint8_t sub,
                             std::uint32_t value) {
  return sdoRequest({command, lo(index), hi(index), sub, static_cast<std::uint8_t>(value),
                     static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
                     static_cast<std::uint8_t>(value >> 24)});
}
inline Frame sdoReply(std::initializer_list<std::uint8_t> bytes) {
  Frame f = makeFrame(kSdoTxBase + kNode, bytes);
  f.len = 8;
  return f;
}
inline Frame abortReply(std::uint16_t index, std::uint8_t sub, std::uint32_t code) {
  return sdoReply({0x80, lo(index), hi(index), sub, static_cast<std::uint8_t>(code),
                   static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code >> 16),
                   static_cast<std::uint8_t>(code >> 24)});
}
inline Frame downloadAck(std::uint16_t index, std::uint8_t sub) {
  return sdoReply({0x60, lo(index), hi(index), sub, 0, 0, 0, 0});
}
inline Frame nmt(std::uint8_t command, std::uint8_t node) {
  return makeFrame(kNmtId, {command, node});
}

class NodeTest : public ::testing::Test {
 protected:
  explicit NodeTest(NodeOptions options = {}) { make(std::move(options)); }

  void make(NodeOptions options) {
    node_ = std::make_unique<DaxoNode>(kNode, std::move(options));
    bootFrames_ = node_->powerOn(Millis(0));
  }

  // The frames the node answers one frame with.
  std::vector<Frame> send(const Frame& f) { return node_->onFrame(f); }

  // The one frame the node answers with; fails the test on any other count.
  Frame reply(const Frame& f) {
    std::vector<Frame> out = node_->onFrame(f);
    EXPECT_EQ(out.size(), 1u) << "request " << toString(f);
    return out.empty() ? Frame{} : out.front();
  }

  std::int64_t value(std::uint16_t index, std::uint8_t sub) {
    return node_->value(index, sub).value_or(-999999999);
  }

  // Writes the calibration guard byte as the tool does (size not indicated).
  void writeGuard() {
    ASSERT_EQ(reply(downloadRequest(0x22, kGuardIndex, 0, kGuardByte)),
              downloadAck(kGuardIndex, 0));
  }

  std::unique_ptr<DaxoNode> node_;
  std::vector<Frame> bootFrames_;
};

}  // namespace daxo::test
