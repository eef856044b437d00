/*
 * Implements two COM enumerators, one over CONNECTDATA and one over IConnectionPoint pointers,
 * which share their code through the NextOf, SkipOf and CreateOver helpers. Create swaps the
 * caller's vector into a shared Items block whose destructor releases every non-null pointer, so
 * the block holds one reference per element for as long as any enumerator or clone points at it.
 * Each enumerator keeps only its own cursor, guarded by its mutex. Clone copies the cursor and
 * shares the block, so no element gets another reference. Every element handed out by Next gets
 * its own AddRef, which the receiver releases.
 */
#include "platform/atl/atl_enum.h"

#include <new>

struct CComEnumConnections::Items {
  std::vector<CONNECTDATA> v;
  // Runs when the last shared_ptr goes: after the final enumerator or clone is destroyed, or at
  // once when creation fails.
  ~Items() {
    for (CONNECTDATA& item : v)
      if (item.pUnk != nullptr)
        item.pUnk->Release();
  }
};

struct CComEnumConnectionPoints::Items {
  std::vector<IConnectionPoint*> v;
  ~Items() {
    for (IConnectionPoint* point : v)
      if (point != nullptr)
        point->Release();
  }
};

namespace {

// Gives the receiver of Next its own reference, while the copy kept in Items still holds the
// enumerator's.
void AddRefElement(CONNECTDATA& item) {
  if (item.pUnk != nullptr)
    item.pUnk->AddRef();
}
void AddRefElement(IConnectionPoint*& point) {
  if (point != nullptr)
    point->AddRef();
}

template <class Element>
HRESULT NextOf(const std::vector<Element>& items, std::size_t* position, ULONG count, Element* out,
               ULONG* fetched) {
  if (out == nullptr)
    return E_POINTER;
  // A null `fetched` is allowed only for a single element, since the caller could not otherwise
  // learn how many were written. Count 0 with a fetched pointer gives S_OK with 0, but with a null
  // one gives E_POINTER.
  if (fetched == nullptr && count != 1)
    return E_POINTER;
  if (fetched != nullptr)
    *fetched = 0;
  ULONG given = 0;
  // With 3 items, position 1 and count 5, two elements are copied, the position ends at 3,
  // *fetched is 2 and the result is S_FALSE.
  while (given < count && *position < items.size()) {
    out[given] = items[*position];
    AddRefElement(out[given]);
    ++given;
    ++*position;
  }
  if (fetched != nullptr)
    *fetched = given;
  return given == count ? S_OK : S_FALSE;
}

HRESULT SkipOf(std::size_t size, std::size_t* position, ULONG count) {
  // The cursor never passes size, because Next stops at the end and Skip clamps, so this cannot
  // wrap. With size 5, position 3 and count 4, left is 2, the cursor moves to 5 and S_FALSE is
  // returned.
  std::size_t left = size - *position;
  if (count > left) {
    *position = size;
    return S_FALSE;
  }
  *position += count;
  return S_OK;
}

// Builds an enumerator; on any failure the items' references are released.
template <class Enum, class Element, class Interface>
HRESULT CreateOver(std::vector<Element>&& elements, Interface** pp,
                   Enum* (*make)(std::shared_ptr<typename Enum::Items>)) {
  std::shared_ptr<typename Enum::Items> items;
  try {
    items = std::make_shared<typename Enum::Items>();
  } catch (const std::bad_alloc&) {
    typename Enum::Items doomed;  // releases the references
    doomed.v.swap(elements);
    return E_OUTOFMEMORY;
  }
  items->v.swap(elements);
  // From here the shared block owns the references. On E_POINTER or a failed Make, the local
  // shared_ptr is the last owner, so returning releases them.
  if (pp == nullptr)
    return E_POINTER;
  *pp = nullptr;
  Enum* created = make(items);
  if (created == nullptr)
    return E_OUTOFMEMORY;
  // This is the reference handed out in *pp.
  created->AddRef();
  *pp = created;
  return S_OK;
}

}  // namespace

CComEnumConnections::CComEnumConnections(std::shared_ptr<Items> items, std::size_t position)
    : m_items(std::move(items)), m_position(position) {
  // Each live enumerator, clones included, holds one count of the module's lock until its
  // destructor.
  AtlModuleLock();
}

CComEnumConnections::~CComEnumConnections() {
  AtlModuleUnlock();
}

CComEnumConnections* CComEnumConnections::Make(std::shared_ptr<Items> items, std::size_t position) {
  try {
    return new (std::nothrow) CComEnumConnections(std::move(items), position);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HRESULT CComEnumConnections::Create(std::vector<CONNECTDATA>&& items, IEnumConnections** pp) {
  return CreateOver<CComEnumConnections>(std::move(items), pp, [](std::shared_ptr<Items> shared) {
    return Make(std::move(shared), 0);
  });
}

HRESULT CComEnumConnections::Next(ULONG count, LPCONNECTDATA data, ULONG* fetched) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return NextOf(m_items->v, &m_position, count, data, fetched);
}

HRESULT CComEnumConnections::Skip(ULONG count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return SkipOf(m_items->v.size(), &m_position, count);
}

HRESULT CComEnumConnections::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_position = 0;
  return S_OK;
}

HRESULT CComEnumConnections::Clone(IEnumConnections** copy) {
  if (copy == nullptr)
    return E_POINTER;
  *copy = nullptr;
  std::size_t position;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the cursor is read under the lock. Make runs outside it, and the clone shares m_items,
    // so cloning copies no elements.
    position = m_position;
  }
  CComEnumConnections* created = Make(m_items, position);
  if (created == nullptr)
    return E_OUTOFMEMORY;
  created->AddRef();
  *copy = created;
  return S_OK;
}

CComEnumConnectionPoints::CComEnumConnectionPoints(std::shared_ptr<Items> items,
                                                   std::size_t position)
    : m_items(std::move(items)), m_position(position) {
  AtlModuleLock();
}

CComEnumConnectionPoints::~CComEnumConnectionPoints() {
  AtlModuleUnlock();
}

CComEnumConnectionPoints* CComEnumConnectionPoints::Make(std::shared_ptr<Items> items,
                                                         std::size_t position) {
  try {
    return new (std::nothrow) CComEnumConnectionPoints(std::move(items), position);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HRESULT CComEnumConnectionPoints::Create(std::vector<IConnectionPoint*>&& points,
                                         IEnumConnectionPoints** pp) {
  return CreateOver<CComEnumConnectionPoints>(
      std::move(points), pp,
      [](std::shared_ptr<Items> shared) { return Make(std::move(shared), 0); });
}

HRESULT CComEnumConnectionPoints::Next(ULONG count, IConnectionPoint** points, ULONG* fetched) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return NextOf(m_items->v, &m_position, count, points, fetched);
}

HRESULT CComEnumConnectionPoints::Skip(ULONG count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return SkipOf(m_items->v.size(), &m_position, count);
}

HRESULT CComEnumConnectionPoints::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_position = 0;
  return S_OK;
}

HRESULT CComEnumConnectionPoints::Clone(IEnumConnectionPoints** copy) {
  if (copy == nullptr)
    return E_POINTER;
  *copy = nullptr;
  std::size_t position;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    position = m_position;
  }
  // The clone starts at the same position but moves independently, since each object has its own
  // cursor and mutex.
  CComEnumConnectionPoints* created = Make(m_items, position);
  if (created == nullptr)
    return E_OUTOFMEMORY;
  created->AddRef();
  *copy = created;
  return S_OK;
}
