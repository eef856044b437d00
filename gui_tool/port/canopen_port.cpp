// CCanopenPort: construction, the simple CANopen frames and the received-
// frame path (capture, node list, display).
#include "gui_tool/port/canopen_port.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "canopen/bytes.h"
#include "canopen/frame_kind.h"

namespace {

constexpr const char* kDisplayFormatNames[] = {"CAN Layer 2", "CANopen", "DAXO"};

// CiA 301 NMT command specifiers, by NmtCommand.
constexpr unsigned char kNmtSpecifiers[] = {0x01, 0x02, 0x81, 0x80, 0x82};

}  // namespace

using namespace velnor::canopen;

CCanopenPort::CCanopenPort()
    : CCanPort(NO_INTERFACE),
      m_cursor(m_nodes.end()),
      m_stopEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CCanopenPort::~CCanopenPort() {
  // Detach the sink and release the server before the node records go, so
  // no event can reach a half-destroyed port.
  closeServer();
  m_nodes.clear();
  CloseHandle(m_stopEvent);
}

const char* CCanopenPort::displayFormatName(int format) {
  if (format < 0 || format >= static_cast<int>(std::size(kDisplayFormatNames)))
    return nullptr;
  return kDisplayFormatNames[format];
}

bool CCanopenPort::sendSync() {
  return sendFrame(kSyncId, 0, 0, nullptr);
}

bool CCanopenPort::sendNmt(NmtCommand command, int node) {
  if (command < 0 || command >= static_cast<int>(std::size(kNmtSpecifiers)))
    return false;
  const unsigned char data[2] = {kNmtSpecifiers[command], static_cast<unsigned char>(node & 0xFF)};
  return sendFrame(kNmtId, 0, 2, data);
}

bool CCanopenPort::sendToNode(int base, int node, int len, const unsigned char* data) {
  unsigned char buffer[8] = {};
  int length = 0;
  if (len >= 1 && data != nullptr) {
    length = std::min(len, 8);
    std::memcpy(buffer, data, static_cast<std::size_t>(length));
  }
  return sendFrame(base | node, 0, length, buffer);
}

void CCanopenPort::onMessage(const CCanMessage* msg) {
  if (msg == nullptr)
    return;
  CCanPort::onMessage(msg);
  const auto [kind, node] = classify(msg->m_cobID);
  if (kind == FrameKind::SdoTx) {
    // Any reply for the device type (1000h sub 0), an abort included, is a
    // sign of life: the node scan's answers.
    if (getU16(msg->m_data + 1) == kDeviceTypeIndex && msg->m_data[3] == 0)
      addNode(node);
  } else if (kind == FrameKind::ErrorControl) {
    if (msg->m_rtr == 0 && msg->m_data[0] == 0)  // boot-up
      addNode(node);
  }
  displayMessage(msg, LINE_RECEIVED);
}
