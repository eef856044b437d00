// The object frame: the interface map behind QueryInterface, the root that
// keeps the reference count and the object lock, and CComObject, the class
// that is actually created and that drives construction and teardown.
#pragma once

#include "platform/atl/atl_base.h"

#include <limits>
#include <new>

// One entry of an interface map: the IID and how to reach the interface from
// the object (a pointer to the map's class).
struct _ATL_INTMAP_ENTRY {
  const IID* piid;
  IUnknown* (*pfnGet)(void* object);
};

// Answers exactly the IIDs of the map; IUnknown gives the first entry. The
// interface handed out carries a new reference.
inline HRESULT AtlInternalQueryInterface(void* object, const _ATL_INTMAP_ENTRY* entries, REFIID iid,
                                         void** ppv) {
  if (ppv == nullptr)
    return E_POINTER;
  *ppv = nullptr;
  if (entries == nullptr || entries[0].piid == nullptr)
    return E_NOINTERFACE;
  const _ATL_INTMAP_ENTRY* found = nullptr;
  if (IsEqualIID(iid, IID_IUnknown)) {
    found = entries;
  } else {
    for (const _ATL_INTMAP_ENTRY* e = entries; e->piid != nullptr; ++e) {
      if (IsEqualIID(iid, *e->piid)) {
        found = e;
        break;
      }
    }
  }
  if (found == nullptr)
    return E_NOINTERFACE;
  IUnknown* unk = found->pfnGet(object);
  unk->AddRef();
  *ppv = unk;
  return S_OK;
}

// The interface map. COM_INTERFACE_ENTRY(I) uses the constant IID_I;
// COM_INTERFACE_ENTRY_IID names the IID explicitly.
#define BEGIN_COM_MAP(x)                                             \
 public:                                                             \
  using _ComMapClass = x;                                            \
  IUnknown* GetUnknown() {                                           \
    return _GetEntries()[0].pfnGet(this);                            \
  }                                                                  \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppv) {          \
    return AtlInternalQueryInterface(this, _GetEntries(), iid, ppv); \
  }                                                                  \
  static const _ATL_INTMAP_ENTRY* _GetEntries() {                    \
    static const _ATL_INTMAP_ENTRY _entries[] = {
// I is a type: a type in a cast cannot be put in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define COM_INTERFACE_ENTRY_IID(iid, I) \
  {&(iid),                              \
   [](void* object) -> IUnknown* { return static_cast<I*>(static_cast<_ComMapClass*>(object)); }},
// NOLINTEND(bugprone-macro-parentheses)
#define COM_INTERFACE_ENTRY(I) COM_INTERFACE_ENTRY_IID(IID_##I, I)
#define END_COM_MAP()  \
  { nullptr, nullptr } \
  }                    \
  ;                    \
  return _entries;     \
  }

// Root of every object: the reference count and the object lock.
template <class ThreadModel>
class CComObjectRootEx {
 public:
  using _ThreadModel = ThreadModel;

  CComObjectRootEx() = default;
  CComObjectRootEx(const CComObjectRootEx&) = delete;
  CComObjectRootEx& operator=(const CComObjectRootEx&) = delete;

  ULONG InternalAddRef() { return ThreadModel::Increment(&m_dwRef); }
  ULONG InternalRelease() { return ThreadModel::Decrement(&m_dwRef); }

  // The object lock, re-entrant for the thread that holds it. Initialised by
  // the creation steps before FinalConstruct; deleted with the object.
  // Left out of the thread-safety analysis, which cannot express a lock
  // that its holder may take again (a sink calling back into the server).
  void Lock() VELNOR_NO_THREAD_SAFETY_ANALYSIS { m_critsec.Lock(); }
  void Unlock() VELNOR_NO_THREAD_SAFETY_ANALYSIS { m_critsec.Unlock(); }
  HRESULT _AtlInitialConstruct() { return m_critsec.Init(); }

  // Defaults; a class declares its own to take part.
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

  // Holds the object lock for a scope.
  class ObjectLock {
   public:
    explicit ObjectLock(CComObjectRootEx* object) : m_object(object) { m_object->Lock(); }
    ~ObjectLock() { m_object->Unlock(); }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

   private:
    CComObjectRootEx* m_object;
  };

  LONG volatile m_dwRef = 0;  // changed only by ThreadModel's interlocked operations

 protected:
  ~CComObjectRootEx() = default;

 private:
  typename ThreadModel::CriticalSection m_critsec;  // the object lock; Term in its destructor
};

// The created class: Base is the class with the interface map. Construction
// raises the module's lock count; when the last reference goes the object is
// taken down as FinalRelease, module lock count - 1, then Base's destructor.
template <class Base>
class CComObject : public Base {
 public:
  using _BaseClass = Base;

  explicit CComObject(void* = nullptr) { AtlModuleLock(); }
  virtual ~CComObject() {
    // A reference taken and dropped inside FinalRelease must not free the
    // object a second time.
    this->m_dwRef = -(std::numeric_limits<LONG>::max() / 2);
    this->FinalRelease();
    AtlModuleUnlock();
  }

  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    ULONG count = this->InternalRelease();
    if (count == 0)
      delete this;
    return count;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
    return this->_InternalQueryInterface(iid, ppv);
  }

  // Initialises the object lock, then runs FinalConstruct. A reference taken
  // and dropped inside FinalConstruct does not free the object.
  HRESULT _AtlConstruct() {
    HRESULT hr = this->_AtlInitialConstruct();
    if (FAILED(hr))
      return hr;
    this->InternalAddRef();
    hr = this->FinalConstruct();
    this->InternalRelease();
    return hr;
  }

  // Allocation without an exception: null on failure.
  static CComObject* _AtlAllocate() {
    try {
      return new (std::nothrow) CComObject();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  // Creates an object with reference count 0 (the caller AddRefs it).
  // E_POINTER, E_OUTOFMEMORY or the failure of FinalConstruct; on failure
  // *pp is null and nothing is left behind.
  static HRESULT CreateInstance(CComObject** pp) {
    if (pp == nullptr)
      return E_POINTER;
    *pp = nullptr;
    CComObject* object = _AtlAllocate();
    if (object == nullptr)
      return E_OUTOFMEMORY;
    HRESULT hr = object->_AtlConstruct();
    if (FAILED(hr)) {
      delete object;
      return hr;
    }
    *pp = object;
    return hr;
  }
};
