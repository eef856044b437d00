// Enumerators over a copy: connections (sink and cookie) and connection
// points. The copy is taken by the creator (each pointer with a reference
// added) and released when the last enumerator sharing it goes; clones share
// it. Every live enumerator counts on the module's lock.
#pragma once

#include "platform/atl/atl_base.h"
#include "platform/com/unknown_impl.h"

#include <memory>
#include <mutex>
#include <vector>

class CComEnumConnections final
    : public velnor::com::UnknownImpl<IEnumConnections, IID_IEnumConnections> {
 public:
  // Takes over `items` (their references). E_POINTER, E_OUTOFMEMORY (the
  // items are released then) or S_OK with a new reference in *pp.
  static HRESULT Create(std::vector<CONNECTDATA>&& items, IEnumConnections** pp);

  // Each CONNECTDATA handed out carries a reference the caller releases.
  // S_OK when `count` were given, else S_FALSE; `fetched` may be null only
  // when count is 1.
  STDMETHOD(Next)(ULONG count, LPCONNECTDATA data, ULONG* fetched) override;
  STDMETHOD(Skip)(ULONG count) override;
  STDMETHOD(Reset)() override;
  STDMETHOD(Clone)(IEnumConnections** copy) override;

  struct Items;

 private:
  CComEnumConnections(std::shared_ptr<Items> items, std::size_t position);
  ~CComEnumConnections() override;
  // Null when out of memory.
  static CComEnumConnections* Make(std::shared_ptr<Items> items, std::size_t position);

  std::shared_ptr<Items> m_items;
  std::mutex m_mutex;  // guards m_position
  std::size_t m_position;
};

class CComEnumConnectionPoints final
    : public velnor::com::UnknownImpl<IEnumConnectionPoints, IID_IEnumConnectionPoints> {
 public:
  static HRESULT Create(std::vector<IConnectionPoint*>&& points, IEnumConnectionPoints** pp);

  STDMETHOD(Next)(ULONG count, IConnectionPoint** points, ULONG* fetched) override;
  STDMETHOD(Skip)(ULONG count) override;
  STDMETHOD(Reset)() override;
  STDMETHOD(Clone)(IEnumConnectionPoints** copy) override;

  struct Items;

 private:
  CComEnumConnectionPoints(std::shared_ptr<Items> items, std::size_t position);
  ~CComEnumConnectionPoints() override;
  // Null when out of memory.
  static CComEnumConnectionPoints* Make(std::shared_ptr<Items> items, std::size_t position);

  std::shared_ptr<Items> m_items;
  std::mutex m_mutex;  // guards m_position
  std::size_t m_position;
};
