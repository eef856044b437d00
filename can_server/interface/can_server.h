// The COM contract between the CAN servers and their clients: the incoming
// interface ICANserver, the outgoing event interface ICanCallBack, and the
// identifiers of the interfaces, the two server classes and the type library
// VELNORLib (velnor.tlb beside this header, carried by both servers).
//
// Slot order and parameter types follow the type library exactly:
// I1* -> const char*, I2 -> short, UI1 -> unsigned char, UI1* -> const
// unsigned char*, INT -> int, I4 -> LONG, VARIANT* -> VARIANT*,
// _FILETIME* -> const _FILETIME*. Callees only read what a pointer passes in.
#pragma once

#include "platform/com/com.h"

extern const IID IID_ICANserver;
extern const IID IID_ICanCallBack;
extern const GUID LIBID_VELNORLib;
extern const CLSID CLSID_KVCANserver;
extern const CLSID CLSID_NICANserver;

// Every method returns S_OK or S_FALSE only; failures of the driver reach the
// client as FireOnError status codes. Free-threaded: any thread, any time.
struct ICANserver : IUnknown {
  // Opens the bus `name_bus` (server ProgID, ':', channel) with `parameters`,
  // unless a bus of exactly that name is open already (then S_OK, nothing read).
  STDMETHOD(createBUS)(const char* name_bus, const char* parameters) = 0;
  // Writes `len` bytes as data frames of at most 8 bytes; len 0: one empty frame.
  STDMETHOD(sendMessage)
  (const char* name_bus, short cobID, unsigned char len, const unsigned char* message) = 0;
  // Writes one remote frame of length 0.
  STDMETHOD(sendRemoteRequest)(const char* name_bus, short cobID) = 0;
  // Fills `message` with VT_BSTR and the driver's text for `error`; takes no
  // lock, so it may be called from inside FireOnError.
  STDMETHOD(getErrorMessage)(LONG error, VARIANT* message) = 0;

 protected:
  ~ICANserver() = default;
};

// Implemented by clients; called by the server. Arguments are valid only
// during the call. Events of one server object never overlap.
struct ICanCallBack : IUnknown {
  // A frame was received; `msg` points at 8 bytes, those from `len` on are 0.
  STDMETHOD(FireOnChange)
  (const char* name_bus, short cobID, int flag, unsigned char len, const unsigned char* msg,
   const _FILETIME* timestamp) = 0;
  // The bus entered (flag 1) or left (flag 0) its error state.
  STDMETHOD(FireOnState)(const char* name_bus, int flag, const _FILETIME* timestamp) = 0;
  // The bus's driver status changed to `error` (0: a failure has cleared).
  STDMETHOD(FireOnError)(const char* name_bus, LONG error, const _FILETIME* timestamp) = 0;

 protected:
  ~ICanCallBack() = default;
};
