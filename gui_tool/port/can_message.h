// CCanMessage, the frame record of the GUI tool: received and sent frames,
// and the value and mask of an awaited reply.
#pragma once

#include <string>

#include "platform/win32/win32.h"

class CCanMessage {
 public:
  CCanMessage() = default;

  // Copies the time stamp; null leaves it as it is.
  void setTimestamp(const FILETIME* ts);
  // The time stamp in local time.
  void localTime(SYSTEMTIME& out) const;
  // Copies the first min(n, 8) bytes when data is set and n positive; the
  // other bytes keep their values.
  void setData(const unsigned char* data, int n);
  // True when this frame equals value under mask (identifier, remote flag,
  // length and the eight data bytes); a null mask compares them all exactly.
  // False when value is null.
  bool matches(const CCanMessage* value, const CCanMessage* mask) const;

  FILETIME m_timestamp{};  // UTC; received: the event's, sent: taken before the send
  unsigned short m_cobID = 0;
  unsigned char m_rtr = 0;  // 1: remote frame
  unsigned char m_len = 0;  // data length code as received or given
  unsigned char m_data[8] = {};
  std::string m_bus;  // bus name
};
