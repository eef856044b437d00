// BSTR (a 32-bit byte count in front of the characters, then a NUL) and VARIANT.
#include <cstdlib>
#include <cstring>

#include "platform/com/com.h"

namespace {
// The 32-bit byte length sits in the last 4 bytes of the 8-byte header, directly before the first
// character.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// A prefix of 8 keeps the characters as aligned as malloc's block.
constexpr std::size_t kHeader = 8;
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT chars) {
  // Rejects counts whose byte length plus header and terminator would not fit in 32 bits,
  // returning null as on allocation failure.
  if (chars > (0xFFFFFFFFu - kHeader) / sizeof(OLECHAR) - 1)
    return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(chars) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + bytes + sizeof(OLECHAR)));
  if (block == nullptr)
    return nullptr;
  const auto length = static_cast<std::uint32_t>(bytes);
  // Block layout: 4 unused bytes, the 4-byte length, the characters, one terminator; the returned
  // pointer is block + 8, which SysFreeString subtracts again.
  std::memcpy(block + kHeader - kPrefix, &length, kPrefix);
  auto* result = reinterpret_cast<BSTR>(block + kHeader);
  if (text != nullptr)
    std::memcpy(result, text, bytes);
  else
    std::memset(result, 0, bytes);
  result[chars] = 0;
  return result;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr)
    return nullptr;
  UINT chars = 0;
  while (text[chars] != 0)
    ++chars;
  return SysAllocStringLen(text, chars);
}

void SysFreeString(BSTR text) {
  if (text != nullptr)
    std::free(reinterpret_cast<unsigned char*>(text) - kHeader);
}

UINT SysStringLen(BSTR text) {
  if (text == nullptr)
    return 0;
  std::uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
  // The prefix stores bytes, so it is divided back into characters; a null BSTR counts as length
  // 0.
  return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANT* variant) {
  if (variant == nullptr)
    return;
  variant->vt = VT_EMPTY;
  variant->wReserved1 = variant->wReserved2 = variant->wReserved3 = 0;
  variant->llVal = 0;
}

// Frees what the variant owns (its BSTR or one interface reference) and resets it to VT_EMPTY;
// every other type owns nothing.
HRESULT VariantClear(VARIANT* variant) {
  if (variant == nullptr)
    return E_INVALIDARG;
  switch (variant->vt) {
    case VT_BSTR:
      SysFreeString(variant->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (variant->punkVal != nullptr)
        variant->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(variant);
  return S_OK;
}
