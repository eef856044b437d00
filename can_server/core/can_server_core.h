// CCanServerCore: the server object behind ICANserver, shared by both
// servers. A server names its class by deriving from it:
//
//   class CKVCANserver
//       : public CCanServerCore<CKVCANserver, CKVCanScan, &CLSID_KVCANserver> {
//    public:
//     DECLARE_REGISTRY_RESOURCEID(101)
//   };
//
// and is created as CComObject<CKVCANserver> by the module's class factory.
// Destructor rule: the server class, like the core, has a protected
// destructor; the object is destroyed only through CComObject's virtual one.
// Channel is a CCanScanFrame<Backend>; the back-end decides the open, the
// writes, the receive loop, the error texts and the library start-up.
//
// Locks. The object lock (CComObjectRootEx, re-entrant) is held for every
// broadcast and by sink registration. m_busMapLock guards m_busMap; a thread
// holding the object lock may take m_busMapLock (a sink writing from inside
// an event), never the reverse. Neither is held while a receive thread is
// waited for.
#pragma once

#include "can_server/core/cproxy_ican_callback.h"
#include "can_server/core/error_message.h"
#include "can_server/interface/can_server.h"
#include "platform/atl/atl.h"
#include "platform/win32/thread_safety.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

template <class T, class Channel, const CLSID* pclsid>
class CCanServerCore : public CComObjectRootEx<CComMultiThreadModel>,
                       public CComCoClass<T, pclsid>,
                       public ICANserver,
                       public CProxyICanCallBack<T>,
                       public IConnectionPointContainerImpl<T> {
 public:
  using Backend = typename Channel::Backend;

  BEGIN_COM_MAP(CCanServerCore)
  COM_INTERFACE_ENTRY(ICANserver)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(T)
  CONNECTION_POINT_ENTRY(IID_ICanCallBack)
  END_CONNECTION_POINT_MAP()

  // Starts the driver library (CANlib: canInitializeLibrary), once per object.
  HRESULT FinalConstruct() { return Backend::startLibrary(); }

  // Closes every bus, in key order, before the last Release returns. No
  // client call can start any more, but a sink may still call in from inside
  // an event of a receive thread that has not stopped yet. So every receive
  // thread is stopped and waited for before the first channel is destroyed,
  // keeping every channel valid for as long as any sink can reach it; then
  // the channels are destroyed (each closing its interface) in key order.
  // No lock is held while a thread is waited for.
  // The loops read m_busMap without its lock: the barrier above has shut
  // out every writer, and no client call is left.
  void FinalRelease() VELNOR_NO_THREAD_SAFETY_ANALYSIS {
    m_closing.store(true);
    // Shuts out a createBUS that a sink may have begun before the flag was set.
    { velnor::MutexLock barrier(m_busMapLock); }
    for (auto& entry : m_busMap)
      entry.second->m_running.store(false);
    for (auto& entry : m_busMap)
      entry.second->joinScan();
    for (auto& entry : m_busMap)
      entry.second.reset();
  }

  STDMETHOD(createBUS)(const char* name_bus, const char* parameters) override {
    std::string key(name_bus);
    velnor::MutexLock guard(m_busMapLock);  // from lookup to insert
    if (m_busMap.find(key) != m_busMap.end())
      return S_OK;
    if (m_closing.load())
      return S_FALSE;
    std::unique_ptr<Channel> channel(new (std::nothrow) Channel());
    if (channel == nullptr)
      return S_FALSE;
    // On failure the channel's destructor closes what was opened.
    if (!channel->startScan(this, name_bus, parameters))
      return S_FALSE;
    m_busMap.emplace(std::move(key), std::move(channel));
    return S_OK;
  }

  STDMETHOD(sendMessage)
  (const char* name_bus, short cobID, unsigned char len, const unsigned char* message) override {
    Channel* channel = findChannel(name_bus);
    if (channel == nullptr)
      return S_FALSE;
    return channel->writeMessage(cobID, len, message) ? S_OK : S_FALSE;
  }

  STDMETHOD(sendRemoteRequest)(const char* name_bus, short cobID) override {
    Channel* channel = findChannel(name_bus);
    if (channel == nullptr)
      return S_FALSE;
    bool written = channel->writeRemoteRequest(cobID);
    if (!Backend::kRemoteResultCounts)
      return S_OK;
    return written ? S_OK : S_FALSE;
  }

  // Takes no lock: sinks call it from inside FireOnError.
  STDMETHOD(getErrorMessage)(LONG error, VARIANT* message) override {
    ErrorTextBuffer text = {};
    Backend::errorText(error, text);
    fillErrorMessage(text, message);
    return S_OK;
  }

 protected:
  CCanServerCore() = default;
  // Runs once no other thread can reach the object.
  ~CCanServerCore() VELNOR_NO_THREAD_SAFETY_ANALYSIS { m_busMap.clear(); }

 private:
  // The channel of exactly this name, or null. m_busMapLock is held for the
  // lookup only, never during the write: a write may broadcast, and a sink
  // may call back into the server. Channels live until FinalRelease, which
  // only runs once no client call is left.
  Channel* findChannel(const char* name_bus) {
    std::string key(name_bus);
    velnor::MutexLock guard(m_busMapLock);
    auto it = m_busMap.find(key);
    return it == m_busMap.end() ? nullptr : it->second.get();
  }

  // Open buses by whole name, byte order; the server owns the channels.
  // Entries are only added while the object lives. Guarded by m_busMapLock,
  // except in FinalRelease and the destructor, when no client call is left.
  std::map<std::string, std::unique_ptr<Channel>> m_busMap VELNOR_GUARDED_BY(m_busMapLock);
  velnor::Mutex m_busMapLock;
  std::atomic<bool> m_closing{false};  // set by FinalRelease; createBUS refuses then
};
