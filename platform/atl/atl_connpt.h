// Connection points: IConnectionPointImpl (one outgoing interface of an
// object, its sinks in m_sinks), IConnectionPointContainerImpl with the
// connection-point map, and AtlAdvise / AtlUnadvise.
//
// The connection point is part of its object: its QueryInterface answers
// IUnknown and IConnectionPoint, its AddRef and Release go to the object.
// Advise, Unadvise and EnumConnections take the object's lock, as does every
// broadcast a derived proxy class makes over m_sinks:
//
//   T* pT = static_cast<T*>(this);
//   pT->Lock();
//   for (int i = 0; i < this->m_sinks.GetSize(); ++i)   // size read each step
//     if (IUnknown* p = this->m_sinks.GetAt(i)) static_cast<ISink*>(p)->OnEvent(...);
//   pT->Unlock();
#pragma once

#include "platform/atl/atl_enum.h"
#include "platform/atl/atl_object.h"
#include "platform/atl/atl_unk_array.h"
#include "platform/com/com_ptr.h"

#include <vector>

// Lets the container find the connection point for an IID among its bases.
template <const IID* piid>
class _ICPLocator {
 public:
  virtual IConnectionPoint* _LocCP() = 0;

 protected:
  ~_ICPLocator() = default;
};

template <class T, const IID* piid, class CDV = CComDynamicUnkArray>
class IConnectionPointImpl : public _ICPLocator<piid> {
 public:
  IConnectionPointImpl() : m_point(this) {}
  IConnectionPointImpl(const IConnectionPointImpl&) = delete;
  IConnectionPointImpl& operator=(const IConnectionPointImpl&) = delete;

  IConnectionPoint* _LocCP() override { return &m_point; }

  HRESULT GetConnectionInterface(IID* pIID) {
    if (pIID == nullptr)
      return E_POINTER;
    *pIID = *piid;
    return S_OK;
  }

  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (ppCPC == nullptr)
      return E_POINTER;
    return Owner()->GetUnknown()->QueryInterface(IID_IConnectionPointContainer,
                                                 reinterpret_cast<void**>(ppCPC));
  }

  // Cookie 0 first; E_POINTER for a null sink or cookie pointer;
  // CONNECT_E_CANNOTCONNECT when the sink lacks *piid (its other
  // QueryInterface failures as they are); CONNECT_E_ADVISELIMIT when no slot
  // can be had. The sink kept is the *piid interface, with one reference.
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
    if (pdwCookie != nullptr)
      *pdwCookie = 0;
    if (pUnkSink == nullptr || pdwCookie == nullptr)
      return E_POINTER;
    CComPtr<IUnknown> advised;
    HRESULT hr = pUnkSink->QueryInterface(*piid, reinterpret_cast<void**>(&advised));
    if (hr == E_NOINTERFACE)
      return CONNECT_E_CANNOTCONNECT;
    if (FAILED(hr))
      return hr;
    if (!advised)
      return CONNECT_E_CANNOTCONNECT;
    DWORD cookie;
    {
      T* owner = Owner();
      owner->Lock();
      cookie = m_sinks.Add(advised);
      owner->Unlock();
    }
    if (cookie == 0)
      return CONNECT_E_ADVISELIMIT;
    advised.Detach();  // the array's reference now
    *pdwCookie = cookie;
    return S_OK;
  }

  // CONNECT_E_NOCONNECTION for 0, a cookie beyond the array or an empty
  // slot. The sink is released after the object lock has been left.
  HRESULT Unadvise(DWORD dwCookie) {
    CComPtr<IUnknown> advised;  // takes over the array's reference
    {
      T* owner = Owner();
      owner->Lock();
      advised.Attach(m_sinks.GetUnknown(dwCookie));
      if (advised)
        m_sinks.Remove(dwCookie);
      owner->Unlock();
    }
    return advised ? S_OK : CONNECT_E_NOCONNECTION;
  }

  // An enumerator over a copy of the current connections (each sink with a
  // reference added), made under the object lock.
  HRESULT EnumConnections(IEnumConnections** ppEnum) {
    if (ppEnum == nullptr)
      return E_POINTER;
    *ppEnum = nullptr;
    std::vector<CONNECTDATA> copy;
    {
      T* owner = Owner();
      owner->Lock();
      try {
        copy.reserve(static_cast<std::size_t>(m_sinks.GetSize()));
      } catch (const std::bad_alloc&) {
        owner->Unlock();
        return E_OUTOFMEMORY;
      }
      for (int i = 0; i < m_sinks.GetSize(); ++i) {
        IUnknown* advised = m_sinks.GetAt(i);
        if (advised == nullptr)
          continue;
        advised->AddRef();
        copy.push_back(CONNECTDATA{advised, static_cast<DWORD>(i) + 1});
      }
      owner->Unlock();
    }
    return CComEnumConnections::Create(std::move(copy), ppEnum);
  }

  CDV m_sinks;  // the advised sinks, one reference each; guarded by T's object lock

 protected:
  // The object is going: every sink still advised is released once.
  ~IConnectionPointImpl() {
    for (int i = 0; i < m_sinks.GetSize(); ++i) {
      IUnknown* advised = m_sinks.GetAt(i);
      if (advised != nullptr)
        advised->Release();
    }
  }

 private:
  T* Owner() { return static_cast<T*>(this); }

  // The IConnectionPoint handed to clients.
  class Point final : public IConnectionPoint {
   public:
    explicit Point(IConnectionPointImpl* owner) : m_owner(owner) {}

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
      if (ppv == nullptr)
        return E_POINTER;
      if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
      }
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return m_owner->Owner()->GetUnknown()->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_owner->Owner()->GetUnknown()->Release(); }
    STDMETHOD(GetConnectionInterface)(IID* pIID) override {
      return m_owner->GetConnectionInterface(pIID);
    }
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) override {
      return m_owner->GetConnectionPointContainer(ppCPC);
    }
    STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) override {
      return m_owner->Advise(pUnkSink, pdwCookie);
    }
    STDMETHOD(Unadvise)(DWORD dwCookie) override { return m_owner->Unadvise(dwCookie); }
    STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) override {
      return m_owner->EnumConnections(ppEnum);
    }

   private:
    IConnectionPointImpl* m_owner;
  };

  Point m_point;
};

// One entry of a connection-point map.
struct _ATL_CONNMAP_ENTRY {
  const IID* piid;
  IConnectionPoint* (*pfnGet)(void* object);  // object: the map's class
};

#define BEGIN_CONNECTION_POINT_MAP(x)             \
  using _atl_conn_classtype = x;                  \
  static const _ATL_CONNMAP_ENTRY* GetConnMap() { \
    static const _ATL_CONNMAP_ENTRY _entries[] = {
#define CONNECTION_POINT_ENTRY(iid)                                                      \
  {&(iid), [](void* object) -> IConnectionPoint* {                                       \
     return static_cast<_ICPLocator<&(iid)>*>(static_cast<_atl_conn_classtype*>(object)) \
         ->_LocCP();                                                                     \
   }},
#define END_CONNECTION_POINT_MAP() \
  { nullptr, nullptr }             \
  }                                \
  ;                                \
  return _entries;                 \
  }

template <class T>
class IConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  // An enumerator over the map's points, each with a reference added (so on
  // the object).
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override {
    if (ppEnum == nullptr)
      return E_POINTER;
    *ppEnum = nullptr;
    std::vector<IConnectionPoint*> points;
    try {
      for (const _ATL_CONNMAP_ENTRY* e = T::GetConnMap(); e->piid != nullptr; ++e) {
        IConnectionPoint* point = e->pfnGet(static_cast<T*>(this));
        points.push_back(point);
        point->AddRef();
      }
    } catch (const std::bad_alloc&) {
      for (IConnectionPoint* point : points)
        point->Release();
      return E_OUTOFMEMORY;
    }
    return CComEnumConnectionPoints::Create(std::move(points), ppEnum);
  }

  // The point for riid with a reference added, or CONNECT_E_NOCONNECTION.
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override {
    if (ppCP == nullptr)
      return E_POINTER;
    *ppCP = nullptr;
    for (const _ATL_CONNMAP_ENTRY* e = T::GetConnMap(); e->piid != nullptr; ++e) {
      if (!IsEqualIID(*e->piid, riid))
        continue;
      IConnectionPoint* point = e->pfnGet(static_cast<T*>(this));
      point->AddRef();
      *ppCP = point;
      return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
  }

 protected:
  ~IConnectionPointContainerImpl() = default;
};

// Finds the connection point for iid on the object pUnkCP and advises pUnk
// on it. E_INVALIDARG for a null object, E_POINTER for a null cookie
// pointer, otherwise the first failure on the way.
HRESULT AtlAdvise(IUnknown* pUnkCP, IUnknown* pUnk, const IID& iid, DWORD* pdw);
HRESULT AtlUnadvise(IUnknown* pUnkCP, const IID& iid, DWORD dw);
