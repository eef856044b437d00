// Enumerators over a copy: connections (sink and cookie) and connection
// points. The copy is taken by the creator (each pointer with a reference
// added) and released when the last enumerator sharing it goes; clones share
// it. Every live enumerator counts on the module's lock.
#pragma once

#include "platform/atl/atl_base.h"

#include <memory>
#include <mutex>
#include <vector>

class CComEnumConnections final : public IEnumConnections {
 public:
  // Takes over `items` (their references). E_POINTER, E_OUTOFMEMORY (the
  // items are released then) or S_OK with a new reference in *pp.
  static HRESULT Create(std::vector<CONNECTDATA>&& items, IEnumConnections** pp);

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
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
  ~CComEnumConnections();
  // Null when out of memory.
  static CComEnumConnections* Make(std::shared_ptr<Items> items, std::size_t position);

  LONG volatile m_dwRef = 0;  // interlocked only
  std::shared_ptr<Items> m_items;
  std::mutex m_mutex;  // guards m_position
  std::size_t m_position;
};

class CComEnumConnectionPoints final : public IEnumConnectionPoints {
 public:
  static HRESULT Create(std::vector<IConnectionPoint*>&& points, IEnumConnectionPoints** pp);

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(Next)(ULONG count, IConnectionPoint** points, ULONG* fetched) override;
  STDMETHOD(Skip)(ULONG count) override;
  STDMETHOD(Reset)() override;
  STDMETHOD(Clone)(IEnumConnectionPoints** copy) override;

  struct Items;

 private:
  CComEnumConnectionPoints(std::shared_ptr<Items> items, std::size_t position);
  ~CComEnumConnectionPoints();
  // Null when out of memory.
  static CComEnumConnectionPoints* Make(std::shared_ptr<Items> items, std::size_t position);

  LONG volatile m_dwRef = 0;  // interlocked only
  std::shared_ptr<Items> m_items;
  std::mutex m_mutex;  // guards m_position
  std::size_t m_position;
};
