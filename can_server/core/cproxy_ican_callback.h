// CProxyICanCallBack: the server's one connection point, for ICanCallBack,
// and its three broadcasts. Registration (Advise, Unadvise, EnumConnections)
// is the platform's IConnectionPointImpl; the broadcasts are ours.
//
// T is the server class; it derives from CComObjectRootEx, whose object lock
// (re-entrant) is held for the whole of each broadcast, so the events of all
// buses of one server object and the write-status reports of all its client
// threads reach the sinks one at a time. Advise and Unadvise take the same
// lock, so the sink array does not change under another thread's broadcast.
#pragma once

#include "can_server/core/can_event_source.h"
#include "can_server/interface/can_server.h"
#include "platform/atl/atl.h"

template <class T>
class CProxyICanCallBack : public IConnectionPointImpl<T, &IID_ICanCallBack, CComDynamicUnkArray>,
                           public CCanEventSource {
 public:
  HRESULT Fire_FireOnChange(const char* name_bus, LONG id, int flag, int len,
                            const unsigned char* data, const _FILETIME* timestamp) override {
    return broadcast([&](ICanCallBack* sink) {
      return sink->FireOnChange(name_bus, static_cast<short>(id), flag,
                                static_cast<unsigned char>(len), data, timestamp);
    });
  }

  HRESULT Fire_FireOnState(const char* name_bus, int flag, const _FILETIME* timestamp) override {
    return broadcast(
        [&](ICanCallBack* sink) { return sink->FireOnState(name_bus, flag, timestamp); });
  }

  HRESULT Fire_FireOnError(const char* name_bus, LONG error, const _FILETIME* timestamp) override {
    return broadcast(
        [&](ICanCallBack* sink) { return sink->FireOnError(name_bus, error, timestamp); });
  }

 protected:
  ~CProxyICanCallBack() = default;

  void lockBroadcast() override { static_cast<T*>(this)->Lock(); }
  void unlockBroadcast() override { static_cast<T*>(this)->Unlock(); }

 private:
  // Calls `event` on every advised sink in slot order under the object lock.
  // The slot count is read afresh before each step: a sink may advise another
  // from inside the event, which can grow (and move) the array. Each sink is
  // held by a reference of its own for the call, so one that unadvises itself
  // from inside the event stays alive until it has returned. Returns the last
  // called sink's result, or S_OK when there was none; results never stop
  // the walk.
  template <class Event>
  HRESULT broadcast(Event event) {
    HRESULT result = S_OK;
    typename T::ObjectLock lock(static_cast<T*>(this));
    for (int i = 0; i < this->m_sinks.GetSize(); ++i) {
      IUnknown* unknown = this->m_sinks.GetAt(i);
      if (unknown == nullptr)
        continue;
      // The array holds the ICanCallBack pointer that Advise obtained.
      CComPtr<ICanCallBack> sink(static_cast<ICanCallBack*>(unknown));
      result = event(sink.p);
    }
    return result;
  }
};
