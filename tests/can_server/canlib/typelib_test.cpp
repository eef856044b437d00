// The type library carried by libpimbry.so, read back through LoadTypeLib
// and held against the C++ interfaces.
#include "tests/can_server/canlib/pimbry_env.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

using velnor::typelib::Direction;
using velnor::typelib::Library;
using velnor::typelib::Method;
using velnor::typelib::Type;

// The C++ signatures, exactly as the type library gives the parameters.
static_assert(std::is_same_v<decltype(&ICANserver::createBUS),
                             HRESULT (ICANserver::*)(const char*, const char*)>);
// Each static_assert pins a member's exact C++ type. A changed parameter type or order then stops
// the build before the library comparison runs.
static_assert(std::is_same_v<decltype(&ICANserver::sendMessage),
                             HRESULT (ICANserver::*)(const char*, short, unsigned char,
                                                     const unsigned char*)>);
static_assert(std::is_same_v<decltype(&ICANserver::sendRemoteRequest),
                             HRESULT (ICANserver::*)(const char*, short)>);
static_assert(std::is_same_v<decltype(&ICANserver::getErrorMessage),
                             HRESULT (ICANserver::*)(LONG, VARIANT*)>);
static_assert(std::is_same_v<decltype(&ICanCallBack::FireOnChange),
                             HRESULT (ICanCallBack::*)(const char*, short, int, unsigned char,
                                                       const unsigned char*, const _FILETIME*)>);
static_assert(std::is_same_v<decltype(&ICanCallBack::FireOnState),
                             HRESULT (ICanCallBack::*)(const char*, int, const _FILETIME*)>);
static_assert(std::is_same_v<decltype(&ICanCallBack::FireOnError),
                             HRESULT (ICanCallBack::*)(const char*, LONG, const _FILETIME*)>);
// The type library describes I4, I2 and an 8-byte record. These size and offset checks tie those
// descriptions to the C++ types on this platform.
static_assert(sizeof(LONG) == 4 && sizeof(short) == 2 && sizeof(_FILETIME) == 8);
static_assert(offsetof(_FILETIME, dwLowDateTime) == 0 && offsetof(_FILETIME, dwHighDateTime) == 4);

// The vtable slot of a virtual member (Itanium C++ ABI: a pointer to a
// virtual member holds 1 + its byte offset in the vtable).
template <class F>
long slotOf(F member) {
  // Under the Itanium ABI a pointer to member is two words. For a virtual function the first word
  // holds its vtable byte offset plus one, and the second holds the this-adjustment.
  static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw[2];
  std::memcpy(raw, &member, sizeof raw);
  // Worked example with 8-byte pointers: slot 3 lies at byte offset 24 and is stored as 25, so (25
  // - 1) / 8 gives 3. The result is meaningful only for virtual members.
  return static_cast<long>((raw[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

struct ExpectedParam {
  const char* direction;  // "in", "out" or "" (none)
  const char* type;
  const char* name;
};
// slot is the position the type library must report; cpp_slot is the position computed from the
// compiled vtable. expectInterface requires the two to be equal.
struct ExpectedMethod {
  unsigned slot;
  long cpp_slot;
  const char* name;
  // The member id the library must assign to the method.
  MEMBERID id;
  const char* help;
  std::vector<ExpectedParam> params;
};

// Turns a parsed direction into the strings the expected tables use. "?" covers any value outside
// the enum, and such a value then fails the comparison.
const char* directionText(Direction d) {
  switch (d) {
    case Direction::kIn:
      return "in";
    case Direction::kOut:
      return "out";
    case Direction::kInOut:
      return "in,out";
    case Direction::kNone:
      return "";
  }
  return "?";
}

// Checks one interface of the library: it must exist, be a plain interface with the given IID and
// help text, derive from IUnknown, and list exactly the given methods in order, with matching
// slots, ids, help, HRESULT returns and parameters.
void expectInterface(const Library& lib, const char* name, const GUID& iid, const char* help,
                     const std::vector<ExpectedMethod>& methods) {
  const Type* type = lib.find(name);
  ASSERT_NE(type, nullptr) << name;
  EXPECT_EQ(type->kind, Type::Kind::kInterface);
  EXPECT_TRUE(IsEqualGUID(type->guid, iid)) << name;
  EXPECT_EQ(type->help, help);
  EXPECT_EQ(type->flags, 0u) << "neither dual nor automation-compatible";
  EXPECT_EQ(type->base, "IUnknown");
  // ASSERT, so the index loops below never read past the end of either vector.
  ASSERT_EQ(type->methods.size(), methods.size()) << name;
  for (std::size_t i = 0; i < methods.size(); ++i) {
    const Method& m = type->methods[i];
    const ExpectedMethod& want = methods[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(m.slot, want.slot);
    // The table slot is compared both with the library's slot and with the compiled slot, which
    // ties the library's layout to the C++ vtable. Slot 3 is the first one after IUnknown's three
    // methods.
    EXPECT_EQ(want.cpp_slot, static_cast<long>(want.slot)) << "C++ slot differs";
    EXPECT_EQ(m.name, want.name);
    EXPECT_EQ(m.id, want.id);
    EXPECT_EQ(m.help, want.help);
    EXPECT_EQ(m.return_type, "HRESULT");
    ASSERT_EQ(m.params.size(), want.params.size());
    for (std::size_t p = 0; p < want.params.size(); ++p) {
      EXPECT_STREQ(directionText(m.params[p].direction), want.params[p].direction);
      EXPECT_EQ(m.params[p].type, want.params[p].type);
      EXPECT_EQ(m.params[p].name, want.params[p].name);
    }
  }
}

TEST(TypeLibrary, LoadsFromTheBuiltServerAndMatchesTheInterfaces) {
  std::string path = pimbry_test::libraryPath();
  // The path is widened one char at a time into UTF-16, which gives the right text only for an
  // ASCII path.
  std::u16string wide(path.begin(), path.end());
  CComPtr<ITypeLib> lib;
  ASSERT_EQ(LoadTypeLib(wide.c_str(), &lib), S_OK);

  // attr belongs to the library and is handed back through ReleaseTLibAttr once the checks are
  // done.
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_VELNORLib));
  EXPECT_EQ(attr->wMajorVerNum, 2);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  // The same locale that the registration's TypeLib key uses for the win32 path.
  EXPECT_EQ(attr->lcid, 0x409u);
  lib->ReleaseTLibAttr(attr);

  const Library& model = lib->velnorModel();
  EXPECT_EQ(model.name, "VELNORLib");
  EXPECT_EQ(model.help, "velnor 2.0 Type Library");
  EXPECT_EQ(model.help_file, "");
  EXPECT_EQ(model.imports, std::vector<std::string>{"stdole2.tlb"});
  // ASSERT on the count guards the indexed reads below, which also fix the order of the types and
  // not only their presence.
  ASSERT_EQ(model.types.size(), 3u);
  EXPECT_EQ(model.types[0].name, "ICANserver");
  EXPECT_EQ(model.types[1].name, "ICanCallBack");
  EXPECT_EQ(model.types[2].name, "_FILETIME");

  // Member ids start at 0x60010000 and rise by one per method. In sendMessage, len carries no
  // direction flag while the other parameters are in. getErrorMessage has an empty help string and
  // returns its text through an out VARIANT.
  expectInterface(model, "ICANserver", IID_ICANserver, "ICANserver Interface",
                  {{3,
                    slotOf(&ICANserver::createBUS),
                    "createBUS",
                    0x60010000,
                    "method createBUS",
                    {{"in", "I1*", "name_bus"}, {"in", "I1*", "parameters"}}},
                   {4,
                    slotOf(&ICANserver::sendMessage),
                    "sendMessage",
                    0x60010001,
                    "method sendMessage",
                    {{"in", "I1*", "name_bus"},
                     {"in", "I2", "cobID"},
                     {"", "UI1", "len"},
                     {"in", "UI1*", "message"}}},
                   {5,
                    slotOf(&ICANserver::sendRemoteRequest),
                    "sendRemoteRequest",
                    0x60010002,
                    "method sendRemoteRequest",
                    {{"in", "I1*", "name_bus"}, {"in", "I2", "cobID"}}},
                   {6,
                    slotOf(&ICANserver::getErrorMessage),
                    "getErrorMessage",
                    0x60010003,
                    "",
                    {{"in", "I4", "error"}, {"out", "VARIANT*", "message"}}}});

  // Every callback parameter is in-only. The help strings differ from the method names, so they
  // are spelled out one by one.
  expectInterface(
      model, "ICanCallBack", IID_ICanCallBack, "ICanCallBack Interface",
      {{3,
        slotOf(&ICanCallBack::FireOnChange),
        "FireOnChange",
        0x60010000,
        "method Fire",
        {{"in", "I1*", "name_bus"},
         {"in", "I2", "cobID"},
         {"in", "INT", "flag"},
         {"in", "UI1", "len"},
         {"in", "UI1*", "msg"},
         {"in", "_FILETIME*", "timestamp"}}},
       {4,
        slotOf(&ICanCallBack::FireOnState),
        "FireOnState",
        0x60010001,
        "method OnState",
        {{"in", "I1*", "name_bus"}, {"in", "INT", "flag"}, {"in", "_FILETIME*", "timestamp"}}},
       {5,
        slotOf(&ICanCallBack::FireOnError),
        "FireOnError",
        0x60010002,
        "method OnError",
        {{"in", "I1*", "name_bus"}, {"in", "I4", "error"}, {"in", "_FILETIME*", "timestamp"}}}});

  // _FILETIME is an 8-byte record of two ULONG fields, low part first, which matches the
  // static_asserts above.
  const Type* record = model.find("_FILETIME");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, Type::Kind::kRecord);
  EXPECT_EQ(record->size, 8u);
  EXPECT_EQ(record->help, "");
  ASSERT_EQ(record->fields.size(), 2u);
  EXPECT_EQ(record->fields[0].name, "dwLowDateTime");
  EXPECT_EQ(record->fields[1].name, "dwHighDateTime");
  EXPECT_EQ(record->fields[0].type, "ULONG");
  EXPECT_EQ(record->fields[1].type, "ULONG");
}

}  // namespace
