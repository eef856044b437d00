// CCanCallBack, the console tool's event sink. The server's connection point
// holds its only reference; the tool keeps a plain pointer (sink). Its events
// run on the server's receive thread (frames, bus state, read failures) or,
// for a changed write status, on the console thread inside sendFrame.
#pragma once

#include "can_server/interface/can_server.h"
#include "platform/com/unknown_impl.h"

class CCanCallBack final : public velnor::com::UnknownImpl<ICanCallBack, IID_ICanCallBack> {
 public:
  CCanCallBack() = default;
  ~CCanCallBack() override = default;

  // Copies the frame into a ReceivedMessage, counts it and hands it to the
  // log writer while logging is on, else to the console decoder.
  STDMETHOD(FireOnChange)
  (const char* name_bus, short cobID, int flag, unsigned char len, const unsigned char* msg,
   const _FILETIME* timestamp) override;
  STDMETHOD(FireOnState)(const char* name_bus, int flag, const _FILETIME* timestamp) override;
  // Prints the bus name, the status and the server's text for it.
  STDMETHOD(FireOnError)(const char* name_bus, LONG error, const _FILETIME* timestamp) override;
};
