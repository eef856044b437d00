// What a frame of the predefined connection set is, told by its identifier
// alone: the services that share a function code (SYNC and emergency,
// guarding and boot-up) are told apart as far as the identifier allows,
// the rest is left to the decoder that has the data.
#pragma once

#include <cstdint>

#include "canopen/identifiers.h"

namespace velnor::canopen {

enum class FrameKind {
  Nmt,
  Sync,
  Emergency,
  Time,
  Tpdo1,
  Rpdo1,
  Tpdo2,
  Rpdo2,
  Tpdo3,
  Rpdo3,
  Tpdo4,
  Rpdo4,
  SdoTx,         // server to client (the node's reply)
  SdoRx,         // client to server (the request)
  ErrorControl,  // node guarding, heartbeat or boot-up
  Unassigned,    // 680h and 780h
};

struct FrameClass {
  FrameKind kind;
  int node;  // the identifier's node bits
};

constexpr FrameClass classify(std::uint32_t cobId) {
  const int node = static_cast<int>(cobId & kNodeMask);
  FrameKind kind = FrameKind::Unassigned;
  switch (cobId & kFunctionMask) {
    case kNmtId:
      kind = FrameKind::Nmt;
      break;
    case kSyncId:  // also kEmcyBase: SYNC is the one without a node
      kind = node == 0 ? FrameKind::Sync : FrameKind::Emergency;
      break;
    case kTimeId:
      kind = FrameKind::Time;
      break;
    case kTpdo1Base:
      kind = FrameKind::Tpdo1;
      break;
    case kRpdo1Base:
      kind = FrameKind::Rpdo1;
      break;
    case kTpdo2Base:
      kind = FrameKind::Tpdo2;
      break;
    case kRpdo2Base:
      kind = FrameKind::Rpdo2;
      break;
    case kTpdo3Base:
      kind = FrameKind::Tpdo3;
      break;
    case kRpdo3Base:
      kind = FrameKind::Rpdo3;
      break;
    case kTpdo4Base:
      kind = FrameKind::Tpdo4;
      break;
    case kRpdo4Base:
      kind = FrameKind::Rpdo4;
      break;
    case kSdoTxBase:
      kind = FrameKind::SdoTx;
      break;
    case kSdoRxBase:
      kind = FrameKind::SdoRx;
      break;
    case kErrorControlBase:
      kind = FrameKind::ErrorControl;
      break;
    default:
      break;
  }
  return {kind, node};
}

}  // namespace velnor::canopen
