// CComDynamicUnkArray: the growable sink array of a connection point.
//
// No slots exist until the first Add, which makes 4; when every slot is
// taken the array doubles (4, 8, 16, ...), the new slots empty (null). Slots
// are never removed; the cookie of a sink is its slot index + 1, and 0 is
// never a cookie. The array holds plain pointers: the connection point owns
// the references. Guarded by the owning object's lock.
//
// A broadcast that adds sinks while it walks (a sink advising from inside an
// event) must re-read GetSize() and use GetAt(i) at each step: growing moves
// the storage, so pointers from begin()/end() do not survive an Add.
#pragma once

#include "platform/com/com.h"

#include <climits>
#include <new>

class CComDynamicUnkArray {
 public:
  CComDynamicUnkArray() = default;
  ~CComDynamicUnkArray() { delete[] m_ppUnk; }
  CComDynamicUnkArray(const CComDynamicUnkArray&) = delete;
  CComDynamicUnkArray& operator=(const CComDynamicUnkArray&) = delete;

  // Puts pUnk into the first empty slot and returns its cookie; 0 when pUnk
  // is null or no slot could be had (the array cannot be created or grown).
  DWORD Add(IUnknown* pUnk) {
    if (pUnk == nullptr)
      return 0;
    for (int i = 0; i < m_nSize; ++i) {
      if (m_ppUnk[i] == nullptr) {
        m_ppUnk[i] = pUnk;
        return static_cast<DWORD>(i) + 1;
      }
    }
    if (m_nSize > INT_MAX / 2)
      return 0;
    int grown = m_nSize == 0 ? 4 : m_nSize * 2;
    IUnknown** slots = new (std::nothrow) IUnknown*[grown]();
    if (slots == nullptr)
      return 0;
    for (int i = 0; i < m_nSize; ++i)
      slots[i] = m_ppUnk[i];
    delete[] m_ppUnk;
    m_ppUnk = slots;
    int slot = m_nSize;
    m_nSize = grown;
    m_ppUnk[slot] = pUnk;
    return static_cast<DWORD>(slot) + 1;
  }

  // Empties the cookie's slot. FALSE for 0, a cookie beyond the array or an
  // empty slot.
  BOOL Remove(DWORD dwCookie) {
    if (GetUnknown(dwCookie) == nullptr)
      return FALSE;
    m_ppUnk[dwCookie - 1] = nullptr;
    return TRUE;
  }

  // The sink of a cookie, or null.
  IUnknown* GetUnknown(DWORD dwCookie) const {
    if (dwCookie == 0 || dwCookie > static_cast<DWORD>(m_nSize))
      return nullptr;
    return m_ppUnk[dwCookie - 1];
  }

  // Slot count, and slot i (null when empty or out of range).
  int GetSize() const { return m_nSize; }
  IUnknown* GetAt(int i) const { return i >= 0 && i < m_nSize ? m_ppUnk[i] : nullptr; }

  IUnknown** begin() { return m_ppUnk; }
  IUnknown** end() { return m_ppUnk + m_nSize; }

 private:
  int m_nSize = 0;               // slot count: 0 or 4 * 2^k
  IUnknown** m_ppUnk = nullptr;  // m_nSize slots
};
