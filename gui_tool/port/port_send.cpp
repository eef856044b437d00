// CCanPort's send path: one frame or one prepared record to the server,
// shown as sent whatever the server says, with the failure line after it.
#include <cstdio>

#include "gui_tool/port/can_port.h"
#include "gui_tool/port/port_thread.h"

bool CCanPort::sendFrame(int cobID, int rtr, int len, const unsigned char* data) {
  if (!m_busInitialised)
    return false;
  CCanMessage record;
  record.m_cobID = static_cast<unsigned short>(cobID);
  record.m_rtr = static_cast<unsigned char>(rtr);
  record.m_len = static_cast<unsigned char>(len);
  record.setData(data, len);
  // The server reads len bytes from data; without data there are none.
  const unsigned char serverLen = data != nullptr ? static_cast<unsigned char>(len) : 0;
  return sendPrepared(record, serverLen, data);
}

bool CCanPort::sendRecord(CCanMessage* record) {
  if (record == nullptr || !m_busInitialised)
    return false;
  // The record holds 8 data bytes; a larger length would make the server
  // read past them.
  const unsigned char serverLen = record->m_len > 8 ? 8 : record->m_len;
  return sendPrepared(*record, serverLen, record->m_data);
}

bool CCanPort::sendPrepared(CCanMessage& record, unsigned char serverLen,
                            const unsigned char* serverData) {
  enterPortThread();
  // Counted while it runs: closeServer releases the server only after it.
  const ServerCall call(*this, &record.m_bus);
  ICANserver* server = call.server;
  if (server == nullptr)
    return false;  // closed since the check above

  SYSTEMTIME sentAt{};
  GetSystemTime(&sentAt);
  const short cobID = static_cast<short>(record.m_cobID);
  const HRESULT hr = record.m_rtr != 0
                         ? server->sendRemoteRequest(record.m_bus.c_str(), cobID)
                         : server->sendMessage(record.m_bus.c_str(), cobID, serverLen, serverData);
  SystemTimeToFileTime(&sentAt, &record.m_timestamp);
  displayMessage(&record, LINE_SENT);
  if (hr != S_OK) {
    char text[32];
    std::snprintf(text, sizeof text, "###ncWrite: %x", static_cast<unsigned>(hr));
    displayStatus(text, nullptr, kErrorStatus);
    return false;
  }
  return true;
}
