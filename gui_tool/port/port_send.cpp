// CCanPort's send path: one frame or one prepared record to the server,
// shown as sent whatever the server says, with the failure line after it.
#include <cstdio>

#include "gui_tool/port/can_port.h"
#include "gui_tool/port/port_thread.h"

namespace {

// Releases a server reference taken for one call.
struct ServerRef {
  explicit ServerRef(ICANserver* s) : server(s) {}
  ~ServerRef() {
    if (server != nullptr)
      server->Release();
  }
  ServerRef(const ServerRef&) = delete;
  ServerRef& operator=(const ServerRef&) = delete;
  ICANserver* server;
};

}  // namespace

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
  ICANserver* server = nullptr;
  {
    // A reference of this call's own: closeServer may release the port's
    // reference while the send runs, and the server must outlive the call.
    std::lock_guard<std::mutex> lock(m_serverLock);
    if (m_server == nullptr)
      return false;
    server = m_server;
    server->AddRef();
    record.m_bus = m_busName;
  }
  ServerRef held(server);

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
    displayStatus(text, nullptr, true);
    return false;
  }
  return true;
}
