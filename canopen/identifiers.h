// CANopen identifiers of the predefined connection set and the SDO command
// byte (CiA 301), for every program of the tree that builds or reads frames:
// the console tool, the GUI tool's port and the simulated board.
#pragma once

#include <cstdint>

namespace velnor::canopen {

// Function codes. A node's identifier is its function code plus the node id;
// NMT and SYNC go to every node and carry none.
inline constexpr std::uint16_t kNmtId = 0x000;
inline constexpr std::uint16_t kSyncId = 0x080;
inline constexpr std::uint16_t kEmcyBase = 0x080;
inline constexpr std::uint16_t kTimeId = 0x100;
// Transmit PDOs as the node names them (it sends), receive PDOs (it reads).
inline constexpr std::uint16_t kTpdo1Base = 0x180;
inline constexpr std::uint16_t kRpdo1Base = 0x200;
inline constexpr std::uint16_t kTpdo2Base = 0x280;
inline constexpr std::uint16_t kRpdo2Base = 0x300;
inline constexpr std::uint16_t kTpdo3Base = 0x380;
inline constexpr std::uint16_t kRpdo3Base = 0x400;
inline constexpr std::uint16_t kTpdo4Base = 0x480;
inline constexpr std::uint16_t kRpdo4Base = 0x500;
// SDO tx and rx as the server names them: its replies come on 580h + node,
// the client's requests go to 600h + node.
inline constexpr std::uint16_t kSdoTxBase = 0x580;
inline constexpr std::uint16_t kSdoRxBase = 0x600;
// Node guarding, heartbeat and boot-up.
inline constexpr std::uint16_t kErrorControlBase = 0x700;
// The function-code bits of an 11-bit identifier, and its node bits.
inline constexpr std::uint16_t kFunctionMask = 0x780;
inline constexpr std::uint16_t kNodeMask = 0x07F;
// Node ids run from 1 to kMaxNodeId; 0 addresses every node (NMT).
inline constexpr int kMaxNodeId = 127;

// The device type (1000h sub 0), the one object every node has: a scan
// reads it from each node id.
inline constexpr std::uint16_t kDeviceTypeIndex = 0x1000;

// The SDO command specifier: bits 7-5 of byte 0.
inline constexpr std::uint8_t kSdoCommandMask = 0xE0;
// A download segment request or an upload segment reply.
inline constexpr std::uint8_t kSdoSegment = 0x00;
inline constexpr std::uint8_t kSdoInitiateDownload = 0x20;
inline constexpr std::uint8_t kSdoInitiateUpload = 0x40;
// An upload segment request.
inline constexpr std::uint8_t kSdoUploadSegment = 0x60;
inline constexpr std::uint8_t kSdoAbort = 0x80;
// The server's answers to an initiate upload and an initiate download.
inline constexpr std::uint8_t kSdoUploadResponse = 0x40;
inline constexpr std::uint8_t kSdoDownloadResponse = 0x60;
// Flags of an initiate command byte.
inline constexpr std::uint8_t kSdoExpedited = 0x02;
inline constexpr std::uint8_t kSdoSizeIndicated = 0x01;

}  // namespace velnor::canopen
