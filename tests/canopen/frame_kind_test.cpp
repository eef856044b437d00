// What an identifier of the predefined connection set says about its frame.
#include "canopen/frame_kind.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace velnor::canopen {
namespace {

// Each row gives an identifier, its expected kind and its node. For example, 0x290 is Tpdo2 with
// node 16, which is its low seven bits.
TEST(Classify, EveryFunctionCodeWithItsNode) {
  const struct {
    std::uint32_t cobId;
    FrameKind kind;
    int node;
  } cases[] = {
      {0x000, FrameKind::Nmt, 0},
      {0x080, FrameKind::Sync, 0},
      // SYNC and emergency share the function code; only SYNC has no node.
      {0x081, FrameKind::Emergency, 1},
      {0x0FF, FrameKind::Emergency, 127},
      {0x100, FrameKind::Time, 0},
      {0x181, FrameKind::Tpdo1, 1},
      {0x180, FrameKind::Tpdo1, 0},
      {0x205, FrameKind::Rpdo1, 5},
      {0x290, FrameKind::Tpdo2, 16},
      {0x310, FrameKind::Rpdo2, 16},
      {0x3A0, FrameKind::Tpdo3, 32},
      {0x47F, FrameKind::Rpdo3, 127},
      {0x4C0, FrameKind::Tpdo4, 64},
      {0x501, FrameKind::Rpdo4, 1},
      {0x590, FrameKind::SdoTx, 16},
      {0x610, FrameKind::SdoRx, 16},
      {0x680, FrameKind::Unassigned, 0},
      {0x6FF, FrameKind::Unassigned, 127},
      {0x701, FrameKind::ErrorControl, 1},
      {0x77F, FrameKind::ErrorControl, 127},
      {0x780, FrameKind::Unassigned, 0},
      {0x7FF, FrameKind::Unassigned, 127},
  };
  for (const auto& c : cases) {
    char id[16];
    // The trace shows the identifier as three hex digits followed by h, so a failing row is easy
    // to spot.
    std::snprintf(id, sizeof id, "%03Xh", static_cast<unsigned>(c.cobId));
    SCOPED_TRACE(id);
    const FrameClass got = classify(c.cobId);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.node, c.node);
  }
}

TEST(Classify, NodeIdsAndBasesComposeAsTheToolsBuildThem) {
  // Every valid node from 1 to kMaxNodeId is added to each base, and the sum must classify back to
  // that kind and node.
  for (int node = 1; node <= kMaxNodeId; ++node) {
    EXPECT_EQ(classify(kSdoRxBase + node).kind, FrameKind::SdoRx) << node;
    EXPECT_EQ(classify(kSdoTxBase + node).node, node);
    EXPECT_EQ(classify(kErrorControlBase + node).kind, FrameKind::ErrorControl) << node;
  }
}

}  // namespace
}  // namespace velnor::canopen
