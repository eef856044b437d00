/*
 * Stores a frame's time stamp and data bytes, converts the UTC stamp to local time, and tests a
 * frame against an awaited value under an optional mask.
 */
#include "gui_tool/port/can_message.h"

#include <algorithm>
#include <cstring>

void CCanMessage::setTimestamp(const FILETIME* ts) {
  if (ts != nullptr)
    m_timestamp = *ts;
}

void CCanMessage::localTime(SYSTEMTIME& out) const {
  FILETIME local{};
  FileTimeToLocalFileTime(&m_timestamp, &local);
  FileTimeToSystemTime(&local, &out);
}

void CCanMessage::setData(const unsigned char* data, int n) {
  if (data == nullptr || n <= 0)
    return;
  std::memcpy(m_data, data, static_cast<std::size_t>(std::min(n, 8)));
}

bool CCanMessage::matches(const CCanMessage* value, const CCanMessage* mask) const {
  if (value == nullptr)
    return false;
  if (mask == nullptr) {
    return m_cobID == value->m_cobID && m_rtr == value->m_rtr && m_len == value->m_len &&
           std::memcmp(m_data, value->m_data, sizeof m_data) == 0;
  }
  // Both sides are ANDed with the mask. For example, with a mask identifier of 0x780, the value
  // 0x581 matches every identifier from 0x580 to 0x5FF.
  if ((m_cobID & mask->m_cobID) != (value->m_cobID & mask->m_cobID) ||
      (m_rtr & mask->m_rtr) != (value->m_rtr & mask->m_rtr) ||
      (m_len & mask->m_len) != (value->m_len & mask->m_len))
    return false;
  for (int i = 0; i < 8; ++i) {
    if ((m_data[i] & mask->m_data[i]) != (value->m_data[i] & mask->m_data[i]))
      return false;
  }
  return true;
}
