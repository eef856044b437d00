// CCanCallBack, the console tool's event sink. The server's connection point
// holds its only reference; the tool keeps a plain pointer (sink). Its events
// run on the server's receive thread (frames, bus state, read failures) or,
// for a changed write status, on the console thread inside sendFrame.
#pragma once

#include <atomic>

#include "can_server/interface/can_server.h"

class CCanCallBack final : public ICanCallBack {
 public:
  CCanCallBack() = default;
  virtual ~CCanCallBack() = default;

  STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

  // Copies the frame into a ReceivedMessage, counts it and hands it to the
  // log writer while logging is on, else to the console decoder.
  STDMETHOD(FireOnChange)
  (const char* name_bus, short cobID, int flag, unsigned char len, const unsigned char* msg,
   const _FILETIME* timestamp) override;
  STDMETHOD(FireOnState)(const char* name_bus, int flag, const _FILETIME* timestamp) override;
  // Prints the bus name, the status and the server's text for it.
  STDMETHOD(FireOnError)(const char* name_bus, LONG error, const _FILETIME* timestamp) override;

 private:
  std::atomic<ULONG> refCount_{0};
};
