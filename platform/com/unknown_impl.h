// UnknownImpl: IUnknown for a hand-written object that implements one
// interface. QueryInterface answers IUnknown and that interface; the count is
// atomic, so references may be taken and dropped on any thread.
//
//   class CSink final : public velnor::com::UnknownImpl<ICanCallBack, IID_ICanCallBack> { ... };
//
// An object whose last Release must not free it (one that its creator owns
// and reads the count of, or a static one) says so with kOwnedByCreator.
// A class that answers more interfaces overrides QueryInterface and calls
// this one's for the rest; one that must act on a step of the count (the
// class factory's module lock) wraps AddRef/Release around these.
#pragma once

#include <atomic>

#include "platform/com/com.h"

namespace velnor::com {

enum class Lifetime {
  kDeleteOnLastRelease,  // the last Release deletes the object
  kOwnedByCreator,       // Release only counts; the creator frees it
};

template <class Interface, const IID& InterfaceId,
          Lifetime ObjectLifetime = Lifetime::kDeleteOnLastRelease>
class UnknownImpl : public Interface {
 public:
  UnknownImpl(const UnknownImpl&) = delete;
  UnknownImpl& operator=(const UnknownImpl&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, InterfaceId)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  STDMETHOD_(ULONG, AddRef)() override {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  // The release that frees the object must see every write made through the
  // other references: the decrement is acquire-release.
  STDMETHOD_(ULONG, Release)() override {
    const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if constexpr (ObjectLifetime == Lifetime::kDeleteOnLastRelease) {
      if (left == 0)
        delete this;
    }
    return left;
  }

  // The count now; for an owned object's checks (a deleting one may be gone
  // as soon as its last reference is dropped).
  ULONG references() const { return references_.load(std::memory_order_acquire); }

 protected:
  // `initial` references held by the creator: 0 for an object that is first
  // handed out through QueryInterface, 1 for one its creator holds already.
  explicit UnknownImpl(ULONG initial = 0) : references_(initial) {}
  virtual ~UnknownImpl() = default;

 private:
  std::atomic<ULONG> references_;
};

}  // namespace velnor::com
