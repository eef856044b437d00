// The face of a server object that its channels see: the three broadcasts
// and the object lock around them. The server's connection point
// (CProxyICanCallBack) implements it; a channel keeps a plain pointer to it.
#pragma once

#include "platform/com/com.h"

class CCanEventSource {
 public:
  // Each broadcast holds the object lock from before the first sink to after
  // the last; the lock is re-entrant, so a sink may call back into the server.
  // `id` goes to the sink as its low 16 bits, `len` as its low 8 bits.
  virtual HRESULT Fire_FireOnChange(const char* name_bus, LONG id, int flag, int len,
                                    const unsigned char* data, const _FILETIME* timestamp) = 0;
  virtual HRESULT Fire_FireOnState(const char* name_bus, int flag, const _FILETIME* timestamp) = 0;
  virtual HRESULT Fire_FireOnError(const char* name_bus, LONG error,
                                   const _FILETIME* timestamp) = 0;
  // Holds the object lock for a scope, for a caller that must decide and
  // broadcast as one step (the status rule). Re-entrant.
  class BroadcastLock {
   public:
    explicit BroadcastLock(CCanEventSource* source) : m_source(source) {
      m_source->lockBroadcast();
    }
    ~BroadcastLock() { m_source->unlockBroadcast(); }
    BroadcastLock(const BroadcastLock&) = delete;
    BroadcastLock& operator=(const BroadcastLock&) = delete;

   private:
    CCanEventSource* m_source;
  };

 protected:
  // The object lock itself; taken only through BroadcastLock.
  virtual void lockBroadcast() = 0;
  virtual void unlockBroadcast() = 0;

  ~CCanEventSource() = default;
};
