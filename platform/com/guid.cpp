// GUIDs: the braced text form and the IIDs of the base interfaces.
#include <cstdio>
#include <cstring>

#include "platform/base/hex_digit.h"
#include "platform/com/com.h"
#include "platform/com/text.h"

// The well-known values of the standard interfaces.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IEnumConnectionPoints = {
    0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IEnumConnections = {
    0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

namespace {

// Reads `digits` hex digits at text[at].
bool readHex(const char* text, std::size_t at, int digits, std::uint32_t* value) {
  // Builds the value one hex digit at a time, most significant first: "1A" gives (0 << 4 | 1) = 1,
  // then (1 << 4 | 10) = 26. On any non-hex character it returns false and leaves *value
  // untouched. The caller must make sure that all `digits` characters lie inside the text.
  std::uint32_t result = 0;
  for (int i = 0; i < digits; ++i) {
    int v = velnor::hexDigitValue(text[at + static_cast<std::size_t>(i)]);
    if (v < 0)
      return false;
    result = (result << 4) | static_cast<std::uint32_t>(v);
  }
  *value = result;
  return true;
}

}  // namespace

// The length test comes first and || stops at the first failure, so every later index, text[37]
// included, is inside the string. That also keeps each readHex call in bounds.
bool velnorGuidFromString(const char* text, GUID* guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters exactly.
  if (text == nullptr || guid == nullptr || std::strlen(text) != 38 || text[0] != '{' ||
      text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' || text[37] != '}')
    return false;
  std::uint32_t d1, d2, d3, byte;
  if (!readHex(text, 1, 8, &d1) || !readHex(text, 10, 4, &d2) || !readHex(text, 15, 4, &d3))
    return false;
  GUID result{d1, static_cast<WORD>(d2), static_cast<WORD>(d3), {}};
  // The fourth group holds two bytes, at 20 and 22. The hyphen sits at 24, then the last group
  // holds six bytes at 25 through 35, two digits each.
  static constexpr std::size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!readHex(text, kBytePositions[i], 2, &byte))
      return false;
    result.Data4[i] = static_cast<BYTE>(byte);
  }
  *guid = result;
  return true;
}

std::string velnorGuidToString(REFGUID g) {
  // 38 characters of braced text plus the terminator.
  char buffer[39];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (clsid == nullptr)
    return E_INVALIDARG;
  // A null text is not an error: it yields GUID_NULL.
  if (text == nullptr) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  auto narrow = velnor::com::toUtf8(text);
  if (!narrow)
    return CO_E_CLASSSTRING;
  if (velnorGuidFromString(narrow->c_str(), clsid))
    return S_OK;
  // Not a GUID: Windows takes it as a ProgID.
  return CLSIDFromProgID(text, clsid) == S_OK ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (iid == nullptr)
    return E_INVALIDARG;
  if (text == nullptr) {
    *iid = GUID_NULL;
    return S_OK;
  }
  auto narrow = velnor::com::toUtf8(text);
  // Unlike CLSIDFromString, there is no ProgID fallback, and every failure reports E_INVALIDARG.
  if (!narrow || !velnorGuidFromString(narrow->c_str(), iid))
    return E_INVALIDARG;
  return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int buffer_chars) {
  const std::string text = velnorGuidToString(guid);
  // The count includes the terminator, so it is always 39. A buffer of 38 characters returns 0 and
  // is left untouched.
  const int needed = static_cast<int>(text.size()) + 1;
  if (buffer == nullptr || buffer_chars < needed)
    return 0;
  // The text holds only ASCII, so widening each char keeps its value.
  for (std::size_t i = 0; i < text.size(); ++i)
    buffer[i] = static_cast<OLECHAR>(text[i]);
  buffer[text.size()] = 0;
  return needed;
}
