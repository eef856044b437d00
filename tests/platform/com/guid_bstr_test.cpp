// GUID text forms, the base IIDs, BSTR and VARIANT.
#include <gtest/gtest.h>

#include "platform/com/com.h"

namespace {

// Parsing fills the fields in text order. The first eight hex digits become Data1, the next two
// groups become Data2 and Data3, and the last two groups fill Data4 bytes 0 to 7. Formatting
// writes upper-case hex, so lower-case input comes back in upper case.
TEST(Guid, ParseAndFormatBracedForm) {
  GUID g;
  ASSERT_TRUE(velnorGuidFromString("{f16c28a0-482a-11d3-90cc-00a0c9afe6b6}", &g));
  EXPECT_EQ(g.Data1, 0xF16C28A0u);
  EXPECT_EQ(g.Data2, 0x482A);
  EXPECT_EQ(g.Data3, 0x11D3);
  EXPECT_EQ(g.Data4[0], 0x90);
  EXPECT_EQ(g.Data4[7], 0xB6);
  EXPECT_EQ(velnorGuidToString(g), "{F16C28A0-482A-11D3-90CC-00A0C9AFE6B6}");

  // Each entry breaks one rule of the braced form: empty text, no braces, one digit short, text
  // after the closing brace, a wrong separator, and a non-hex digit at the first or the last
  // position.
  const char* bad[] = {
      "",
      "F16C28A0-482A-11D3-90CC-00A0C9AFE6B6",
      "{F16C28A0-482A-11D3-90CC-00A0C9AFE6B}",
      "{F16C28A0-482A-11D3-90CC-00A0C9AFE6B6}x",
      "{F16C28A0+482A-11D3-90CC-00A0C9AFE6B6}",
      "{G16C28A0-482A-11D3-90CC-00A0C9AFE6B6}",
      "{F16C28A0-482A-11D3-90CC-00A0C9AFE6BZ}",
  };
  // The streamed text names the failing entry in the test report.
  for (const char* text : bad)
    EXPECT_FALSE(velnorGuidFromString(text, &g)) << text;
}

TEST(Guid, WideFormsAndStandardIids) {
  OLECHAR text[39];
  // The buffer must hold 38 characters of braced text plus a terminator. The return value counts
  // that terminator, so it is 39, and a 38-character buffer gives 0.
  EXPECT_EQ(StringFromGUID2(IID_IUnknown, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(StringFromGUID2(IID_IUnknown, text, 38), 0);
  CLSID parsed;
  EXPECT_EQ(CLSIDFromString(u"{B196B284-BAB4-101A-B69C-00AA00341D07}", &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, IID_IConnectionPointContainer));
  EXPECT_EQ(IIDFromString(u"{00000001-0000-0000-C000-000000000046}", &parsed), S_OK);
  EXPECT_TRUE(IsEqualIID(parsed, IID_IClassFactory));
  // Text that is not a braced GUID is refused with E_INVALIDARG.
  EXPECT_EQ(IIDFromString(u"nonsense", &parsed), E_INVALIDARG);
  EXPECT_EQ(velnorGuidToString(IID_IConnectionPoint), "{B196B286-BAB4-101A-B69C-00AA00341D07}");
  EXPECT_EQ(velnorGuidToString(IID_IEnumConnections), "{B196B287-BAB4-101A-B69C-00AA00341D07}");
  EXPECT_EQ(velnorGuidToString(IID_IEnumConnectionPoints),
            "{B196B285-BAB4-101A-B69C-00AA00341D07}");
  EXPECT_EQ(velnorGuidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
}

TEST(Bstr, LengthPrefixedAndNullIsEmpty) {
  BSTR s = SysAllocString(u"Cannot open");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 11u);
  EXPECT_EQ(std::u16string(s), u"Cannot open");
  SysFreeString(s);

  // Embedded NULs count.
  BSTR embedded = SysAllocStringLen(u"a\0b", 3);
  // The length comes from the count passed in, not from the first NUL, and a terminator still
  // follows the counted characters at index 3.
  EXPECT_EQ(SysStringLen(embedded), 3u);
  EXPECT_EQ(embedded[3], 0);
  SysFreeString(embedded);

  // A null source gives a null BSTR, and a null BSTR reads as length 0 and may be freed.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  // With no source, the requested length is still reserved, and its first character reads as zero.
  BSTR blank = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(SysStringLen(blank), 2u);
  EXPECT_EQ(blank[0], 0);
  SysFreeString(blank);
}

TEST(Variant, ClearFreesTheStringAndEmpties) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"text");  // freed by VariantClear; ASan sees a leak otherwise
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;  // a null string is still VT_BSTR
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(CoFileTimeNow, MatchesTheSystemClock) {
  FILETIME a, b;
  GetSystemTimeAsFileTime(&a);
  ASSERT_EQ(CoFileTimeNow(&b), S_OK);
  // Joins the two 32-bit halves into one 64-bit count of 100-nanosecond ticks.
  auto ticks = [](FILETIME t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
  EXPECT_GE(ticks(b), ticks(a));
  // Ten million ticks is one second, the allowed gap between the two clock reads.
  EXPECT_LT(ticks(b) - ticks(a), 10'000'000u);
  EXPECT_EQ(CoFileTimeNow(nullptr), E_INVALIDARG);
}

}  // namespace
