// The CAN frame as the simulated board sees it: an 11-bit identifier, the
// remote flag, the DLC and eight data bytes. Free of any bus or platform
// type, so the node logic can be driven by tables of frames.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>

#include "canopen/identifiers.h"

namespace daxo {

struct Frame {
  std::uint16_t id = 0;  // 11-bit identifier: function code + node id
  bool rtr = false;      // remote request
  std::uint8_t len = 0;  // DLC, 0..8
  std::array<std::uint8_t, 8> data{};

  bool operator==(const Frame&) const = default;
};

// A data frame whose DLC is the number of bytes given (at most 8 are kept).
Frame makeFrame(std::uint16_t id, std::initializer_list<std::uint8_t> bytes);

// A remote request with the given DLC.
Frame makeRemote(std::uint16_t id, std::uint8_t len = 0);

// "581 [8] 43 00 10 00 91 01 0f 00" or "701 RTR [0]": for logs and test output.
std::string toString(const Frame& frame);

// GoogleTest prints frames through this.
inline void PrintTo(const Frame& frame, std::ostream* os) {
  *os << toString(frame);
}

// The identifiers the board's frames use.
using velnor::canopen::kEmcyBase;
using velnor::canopen::kErrorControlBase;
using velnor::canopen::kFunctionMask;
using velnor::canopen::kNmtId;
using velnor::canopen::kSdoRxBase;
using velnor::canopen::kSdoTxBase;
using velnor::canopen::kSyncId;
using velnor::canopen::kTpdo1Base;
using velnor::canopen::kTpdo2Base;
using velnor::canopen::kTpdo3Base;

}  // namespace daxo
