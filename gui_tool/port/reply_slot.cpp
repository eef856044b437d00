// The reply slot: one awaited reply per port, armed by the caller before it
// sends its request, captured on the receive thread.
#include <cstring>

#include "gui_tool/port/can_port.h"

void CCanPort::armReplyFilter(int cobID, int rtr, int len, const int data[8],
                              const CCanMessage* mask, ReplyCheck check) {
  velnor::MutexLock lock(m_replyLock);
  SetEvent(m_replyEvent);  // idle while the filter is written
  m_awaitingReply = false;
  CCanMessage computed;
  if (cobID != -1) {
    computed.m_cobID = 0x7FF;
    m_filterValue.m_cobID = static_cast<unsigned short>(cobID);
  }
  if (rtr != -1) {
    computed.m_rtr = 1;
    m_filterValue.m_rtr = static_cast<unsigned char>(rtr);
  }
  if (len != -1) {
    computed.m_len = 0x0F;
    m_filterValue.m_len = static_cast<unsigned char>(len);
  }
  for (int i = 0; i < 8; ++i) {
    if (data != nullptr && data[i] >= 0) {
      computed.m_data[i] = 0xFF;
      m_filterValue.m_data[i] = static_cast<unsigned char>(data[i] & 0xFF);
    }
  }
  const CCanMessage& chosen = mask != nullptr ? *mask : computed;
  m_filterMask.m_cobID = chosen.m_cobID;
  m_filterMask.m_rtr = chosen.m_rtr;
  m_filterMask.m_len = chosen.m_len;
  std::memcpy(m_filterMask.m_data, chosen.m_data, sizeof m_filterMask.m_data);
  m_filterCheck = check;
  ResetEvent(m_replyEvent);  // awaited
  m_awaitingReply = true;
}

void CCanPort::armReplyFilter(const CCanMessage* value, const CCanMessage* mask, ReplyCheck check) {
  velnor::MutexLock lock(m_replyLock);
  SetEvent(m_replyEvent);
  m_awaitingReply = false;
  if (value != nullptr)
    m_filterValue = *value;
  if (mask != nullptr) {
    m_filterMask = *mask;
  } else {
    m_filterMask = CCanMessage();
    m_filterMask.m_cobID = 0x7FF;
    m_filterMask.m_rtr = 1;
    m_filterMask.m_len = 0x0F;
    std::memset(m_filterMask.m_data, 0xFF, sizeof m_filterMask.m_data);
  }
  m_filterCheck = check;
  ResetEvent(m_replyEvent);
  m_awaitingReply = true;
}

void CCanPort::onMessage(const CCanMessage* msg) {
  if (msg == nullptr)
    return;
  // The lock is held by arming and capture only for a few copies, so the
  // receive thread is never held up by a waiting caller.
  velnor::MutexLock lock(m_replyLock);
  if (!m_awaitingReply)  // the event is signalled: idle or captured
    return;
  if (!msg->matches(&m_filterValue, &m_filterMask) ||
      (m_filterCheck != nullptr && !m_filterCheck(*msg)))
    return;
  // Assigning into the held record reuses its storage: no allocation.
  m_reply = *msg;
  m_awaitingReply = false;
  SetEvent(m_replyEvent);
}

CCanMessage CCanPort::capturedReply() {
  velnor::MutexLock lock(m_replyLock);
  return m_reply;
}
