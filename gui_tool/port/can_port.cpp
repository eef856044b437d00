// CCanPort's life cycle: creating the server object and its sink, opening
// the bus, and releasing the server.
#include "gui_tool/port/can_port.h"

#include <cstdint>
#include <string>
#include <utility>

#include "gui_tool/port/can_call_back.h"
#include "gui_tool/port/line_text.h"
#include "platform/atl/atl_connpt.h"

namespace {

// Sink texts and the lines of initialiseBus fit 200 characters; longer bus
// names or parameters are cut.
constexpr std::size_t kSinkTextSize = 200;

}  // namespace

CCanPort::CCanPort(InterfaceType type) {
  m_replyEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (type != NO_INTERFACE)
    openServer(type);
}

CCanPort::~CCanPort() {
  closeServer();
  if (m_replyEvent != nullptr)
    CloseHandle(m_replyEvent);
}

OpenResult CCanPort::openServer(InterfaceType type) {
  if (m_open || m_busInitialised)
    return OPEN_ALREADY_OPEN;
  if (type == NO_INTERFACE)
    return OPEN_NO_INTERFACE;
  m_type = type;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
    return OPEN_COM_FAILED;

  const char* progId = progIdOf(type);
  OLECHAR wideProgId[32] = {};
  CLSID clsid{};
  if (progId == nullptr || MultiByteToWideChar(CP_ACP, 0, progId, -1, wideProgId, 32) <= 0 ||
      CLSIDFromProgID(wideProgId, &clsid) != S_OK)
    return OPEN_PROGID_NOT_FOUND;

  CComPtr<ICANserver> server;
  const HRESULT created = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_ICANserver,
                                           reinterpret_cast<void**>(&server));
  if (FAILED(created) || !server)
    return OPEN_CREATE_FAILED;
  {
    velnor::MutexLock lock(m_serverLock);
    m_server = server;
  }

  // The cookie is dropped: the sink is never unadvised, the server releases
  // it when it goes.
  m_callBack = new CCanCallBack(this);
  DWORD cookie = 0;
  if (FAILED(AtlAdvise(server, m_callBack, IID_ICanCallBack, &cookie))) {
    m_callBack->Release();  // the creation's reference: destroys the sink
    m_callBack = nullptr;
    velnor::MutexLock lock(m_serverLock);
    m_server.Release();  // never the last: `server` still holds one
    return OPEN_ADVISE_FAILED;
  }
  // From here the connection point holds the sink's only reference.
  m_callBack->Release();
  m_open = true;
  return OPEN_SUCCESS;
}

velnor::Result<void> CCanPort::initialiseBus(const char* portText, const char* bitrateText) {
  if (!m_open)
    return velnor::fail("the port has no server");
  CComPtr<ICANserver> server;
  std::string busName;
  std::string parameters;
  {
    velnor::MutexLock lock(m_serverLock);
    if (portText != nullptr) {
      const char* progId = progIdOf(m_type);
      m_busName = std::string(progId != nullptr ? progId : "") + ":" + portText;
    }
    if (bitrateText != nullptr)
      m_parameters = bitrateText;
    if (m_parameters.empty() || m_busName.empty() || m_server == nullptr)
      return velnor::fail("the port has no server, bus name or parameters");
    busName = m_busName;
    parameters = m_parameters;
    server = m_server;
  }

  char line[kSinkTextSize];
  if (IPortView* view = m_view) {
    formatCut(line, sizeof line, "Initializing CAN-interface %s - bitrate = %s Bit/s",
              busName.c_str(), parameters.c_str());
    view->appendLine(line, LINE_STATUS);
  }
  const HRESULT hr = server->createBUS(busName.c_str(), parameters.c_str());
  server.Release();
  if (hr != S_OK) {
    if (IPortView* view = m_view) {
      formatCut(line, sizeof line, "Cannot open the bus %s", busName.c_str());
      view->appendLine(line, LINE_STATUS);
    }
    return velnor::fail("Cannot open the bus " + busName, static_cast<std::int32_t>(hr));
  }
  if (IPortView* view = m_view) {
    formatCut(line, sizeof line, "CAN-interface %s - bitrate = %s Bit/s initialised",
              busName.c_str(), parameters.c_str());
    view->appendLine(line, LINE_STATUS);
  }
  m_busInitialised = true;
  return {};
}

void CCanPort::closeServer() {
  m_busInitialised = false;
  if (m_callBack != nullptr) {
    m_callBack->detach();
    m_callBack = nullptr;
  }
  CComPtr<ICANserver> server;
  {
    // No new call gets the server; the calls in flight end without any lock
    // of the port held (their FireOnError finds the sink detached).
    velnor::MutexLock lock(m_serverLock);
    server = std::move(m_server);
    while (m_serverCalls != 0)
      m_serverLock.wait(m_serverIdle);
  }
  // Outside every lock: the last release closes the buses and waits for the
  // receive threads.
  server.Release();
  m_open = false;
}

CCanPort::ServerCall::ServerCall(CCanPort& port, std::string* busName)
    : server([&]() -> CComPtr<ICANserver> {
        velnor::MutexLock lock(port.m_serverLock);
        if (!port.m_server)
          return nullptr;
        ++port.m_serverCalls;
        if (busName != nullptr)
          *busName = port.m_busName;
        return port.m_server;
      }()),
      port_(port) {}

CCanPort::ServerCall::~ServerCall() {
  if (!server)
    return;
  // Dropped before the call stops counting, so never the last reference:
  // closeServer holds the port's until the count is 0.
  server.Release();
  velnor::MutexLock lock(port_.m_serverLock);
  if (--port_.m_serverCalls == 0)
    port_.m_serverIdle.notify_all();
}
