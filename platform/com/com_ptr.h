// CComPtr: holds one reference to an interface and releases it when it goes.
// Header only, so the COM runtime, the servers and the clients share it.
#pragma once

#include "platform/com/com.h"

#include <memory>
#include <utility>

template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  CComPtr(T* other) : p(other) {  // NOLINT: implicit, as callers expect
    if (p != nullptr)
      p->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p) {}
  CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  ~CComPtr() { Release(); }

  CComPtr& operator=(T* other) {
    if (other != nullptr)
      other->AddRef();
    Release();
    p = other;
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) {
    if (this != std::addressof(other))
      *this = other.p;
    return *this;
  }
  CComPtr& operator=(CComPtr&& other) noexcept {
    if (this != std::addressof(other)) {  // operator& is the out parameter's
      Release();
      p = std::exchange(other.p, nullptr);
    }
    return *this;
  }

  operator T*() const { return p; }
  T* operator->() const { return p; }
  T& operator*() const { return *p; }
  // For out parameters; the held pointer must be null.
  T** operator&() { return &p; }
  bool operator!() const { return p == nullptr; }

  void Release() {
    T* held = std::exchange(p, nullptr);
    if (held != nullptr)
      held->Release();
  }
  // Takes over a reference without adding one / gives it up.
  void Attach(T* other) {
    Release();
    p = other;
  }
  T* Detach() { return std::exchange(p, nullptr); }
  // Hands out a new reference.
  HRESULT CopyTo(T** out) const {
    if (out == nullptr)
      return E_POINTER;
    *out = p;
    if (p != nullptr)
      p->AddRef();
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(REFIID iid, Q** out) const {
    if (out == nullptr)
      return E_POINTER;
    *out = nullptr;
    if (p == nullptr)
      return E_POINTER;
    return p->QueryInterface(iid, reinterpret_cast<void**>(out));
  }

  T* p = nullptr;
};
