#include "gui_tool/port/can_call_back.h"

#include <cstring>

#include "gui_tool/port/can_port.h"
#include "gui_tool/port/line_text.h"
#include "gui_tool/port/port_thread.h"

namespace {

// Sink texts are formatted into buffers of this size; longer ones are cut.
constexpr std::size_t kSinkTextSize = 200;
constexpr std::size_t kServerTextSize = 1024;

// The VARIANT's string in the ANSI code page, cut to fit out; empty when it
// holds no string.
void narrowText(const VARIANT& text, char* out, std::size_t size) {
  out[0] = '\0';
  if (text.vt != VT_BSTR || text.bstrVal == nullptr)
    return;
  const int chars = static_cast<int>(SysStringLen(text.bstrVal));
  if (chars == 0)
    return;
  const int needed =
      WideCharToMultiByte(CP_ACP, 0, text.bstrVal, chars, nullptr, 0, nullptr, nullptr);
  if (needed <= 0)
    return;
  if (static_cast<std::size_t>(needed) < size) {
    const int written = WideCharToMultiByte(CP_ACP, 0, text.bstrVal, chars, out,
                                            static_cast<int>(size) - 1, nullptr, nullptr);
    out[written > 0 ? written : 0] = '\0';
    return;
  }
  // Too long for the line: convert whole and cut at a character boundary.
  std::string whole(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.bstrVal, chars, whole.data(), needed, nullptr, nullptr);
  formatCut(out, size, "%s", whole.c_str());
}

}  // namespace

CCanCallBack::CCanCallBack(CCanPort* port) : UnknownImpl(1), m_port(port) {}

void CCanCallBack::detach() {
  velnor::MutexLock lock(m_lock);
  m_port = nullptr;
}

STDMETHODIMP CCanCallBack::FireOnChange(const char* name_bus, short cobID, int flag,
                                        unsigned char len, const unsigned char* msg,
                                        const _FILETIME* timestamp) {
  enterPortThread();
  velnor::MutexLock lock(m_lock);
  if (m_port == nullptr)
    return S_OK;
  // One record reused for every frame: its bus name keeps its storage, so
  // the receive path allocates nothing once the first frame has passed.
  CCanMessage& record = m_record;
  record.m_cobID = static_cast<unsigned short>(cobID);
  record.m_rtr = (flag & 1) != 0 ? 1 : 0;
  record.m_len = len;
  record.setTimestamp(timestamp);
  if (msg != nullptr)
    std::memcpy(record.m_data, msg, sizeof record.m_data);
  else
    std::memset(record.m_data, 0, sizeof record.m_data);
  record.m_bus.assign(name_bus != nullptr ? name_bus : "");
  m_port->onMessage(&record);
  return S_OK;
}

STDMETHODIMP CCanCallBack::FireOnState(const char* name_bus, int flag, const _FILETIME* timestamp) {
  enterPortThread();
  velnor::MutexLock lock(m_lock);
  if (m_port == nullptr)
    return S_OK;
  const char* bus = name_bus != nullptr ? name_bus : "";
  char text[kSinkTextSize];
  if (flag != 0) {
    formatCut(text, sizeof text,
              "Passive error on bus %s. This is usually seen when no nodes are connected", bus);
  } else {
    formatCut(text, sizeof text, "Bus %s is functioning correctly", bus);
  }
  m_port->displayStatus(text, timestamp, flag != 0);
  return S_OK;
}

STDMETHODIMP CCanCallBack::FireOnError(const char* name_bus, LONG error,
                                       const _FILETIME* timestamp) {
  enterPortThread();
  velnor::MutexLock lock(m_lock);
  if (m_port == nullptr)
    return S_OK;
  VARIANT message;
  VariantInit(&message);
  // getErrorMessage takes no server lock, so it is safe inside an event.
  {
    const CCanPort::ServerCall call(*m_port);
    if (call.server != nullptr)
      call.server->getErrorMessage(error, &message);
  }
  char serverText[kServerTextSize];
  narrowText(message, serverText, sizeof serverText);
  VariantClear(&message);

  char text[kSinkTextSize];
  formatCut(text, sizeof text, "Error on bus %s, errnum = %d. Details follow...",
            name_bus != nullptr ? name_bus : "", static_cast<int>(error));
  m_port->displayStatus(text, timestamp, CCanPort::kErrorStatus);
  m_port->displayStatus(serverText, nullptr, CCanPort::kErrorStatus);
  return S_OK;
}
