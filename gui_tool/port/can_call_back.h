// CCanCallBack, a port's sink for its server's ICanCallBack events. The
// server's connection point holds its only reference; the port keeps a plain
// pointer and detaches it before it releases the server.
#pragma once

#include "can_server/interface/can_server.h"
#include "gui_tool/port/can_message.h"
#include "platform/com/unknown_impl.h"
#include "platform/win32/thread_safety.h"

class CCanPort;

class CCanCallBack final : public velnor::com::UnknownImpl<ICanCallBack, IID_ICanCallBack> {
 public:
  // Created with one reference, held by its creator.
  explicit CCanCallBack(CCanPort* port);
  ~CCanCallBack() override = default;

  // Receive thread: the frame as a CCanMessage to the port's onMessage.
  STDMETHOD(FireOnChange)
  (const char* name_bus, short cobID, int flag, unsigned char len, const unsigned char* msg,
   const _FILETIME* timestamp) override;
  // Receive thread: the bus state as a status line.
  STDMETHOD(FireOnState)(const char* name_bus, int flag, const _FILETIME* timestamp) override;
  // Receive thread, or a sending thread inside its send: two status lines,
  // the second the server's text for the status.
  STDMETHOD(FireOnError)(const char* name_bus, LONG error, const _FILETIME* timestamp) override;

  // Clears m_port; waits for a handler that is using the port to finish.
  void detach() VELNOR_EXCLUDES(m_lock);

 private:
  velnor::Mutex m_lock;  // held by every handler while it uses m_port
  CCanPort* m_port VELNOR_GUARDED_BY(m_lock) = nullptr;
  CCanMessage m_record VELNOR_GUARDED_BY(m_lock);  // reused for every frame
};
