// Type libraries: the text format, loading from a file or a library's
// resource, and registration under HKCR\TypeLib.
#include "platform/atl/atl_ptr.h"
#include "tests/platform/com/registry_fixture.h"

namespace {

using velnor::typelib::Direction;
using velnor::typelib::Library;
using velnor::typelib::Type;

struct TypeLibPtr {
  CComPtr<ITypeLib> lib;
};

// Each char is copied into one UTF-16 unit with no UTF-8 decoding, which is enough for the paths
// the tests pass.
std::u16string wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// Checks the sample library twice: through the ITypeLib calls a client would make, and through
// velnorModel(), the parsed model behind them. Both loading tests call it, so a file and a library
// resource must give the same result.
void expectSample(ITypeLib* lib) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(velnorGuidToString(attr->guid), "{0C7A4E21-9D3B-4F58-8E6A-1B2C3D4E5F60}");
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 10);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  // The attribute block from GetLibAttr is handed back with ReleaseTLibAttr, and the two BSTRs are
  // freed with SysFreeString; none of them is owned by a smart pointer.
  lib->ReleaseTLibAttr(attr);

  BSTR name = nullptr, doc = nullptr;
  // Index -1 asks for the documentation of the library itself, not of one of its types.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"SampleLib");
  EXPECT_EQ(std::u16string(doc), u"Sample \"quoted\" Type Library");
  SysFreeString(name);
  SysFreeString(doc);
  EXPECT_EQ(lib->GetTypeInfoCount(), 2u);
  // With two types the valid indexes are 0 and 1, so index 2 is the first one out of range.
  EXPECT_EQ(lib->GetDocumentation(2, nullptr, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

  const Library& model = lib->velnorModel();
  ASSERT_EQ(model.types.size(), 2u);
  EXPECT_EQ(model.imports, std::vector<std::string>{"stdole2.tlb"});
  const Type& iface = model.types[0];
  EXPECT_EQ(iface.kind, Type::Kind::kInterface);
  EXPECT_EQ(iface.name, "ISample");
  EXPECT_EQ(iface.base, "IUnknown");
  EXPECT_EQ(iface.help, "ISample Interface");
  ASSERT_EQ(iface.methods.size(), 2u);
  const auto& open = iface.methods[0];
  // Slot 3 is the first vtable entry after the three IUnknown methods.
  EXPECT_EQ(open.slot, 3u);
  EXPECT_EQ(open.id, 0x60010000);
  EXPECT_EQ(open.help, "method open");
  ASSERT_EQ(open.params.size(), 2u);
  EXPECT_EQ(open.params[0].type, "I1*");
  EXPECT_EQ(open.params[0].direction, Direction::kIn);
  EXPECT_EQ(open.params[1].name, "len");
  // A parameter written without a bracketed direction is stored as kNone, not as kIn.
  EXPECT_EQ(open.params[1].direction, Direction::kNone);
  const auto& query = iface.methods[1];
  // A method with no helpstring keeps an empty string rather than failing.
  EXPECT_EQ(query.help, "");
  EXPECT_EQ(query.return_type, "HRESULT");
  EXPECT_EQ(query.params[1].direction, Direction::kOut);
  const Type& record = model.types[1];
  EXPECT_EQ(record.kind, Type::Kind::kRecord);
  EXPECT_EQ(record.size, 8u);
  ASSERT_EQ(record.fields.size(), 2u);
  EXPECT_EQ(record.fields[1].name, "high");
  EXPECT_EQ(record.fields[1].type, "ULONG");
}

TEST(TypeLib, LoadsFromFileAndFromALibrarysResource) {
  {
    TypeLibPtr p;
    ASSERT_EQ(LoadTypeLib(wide(SAMPLE_TLB_PATH).c_str(), &p.lib), S_OK);
    expectSample(p.lib);
  }
  {
    TypeLibPtr p;
    ASSERT_EQ(LoadTypeLib(wide(TEST_SERVER_PATH).c_str(), &p.lib), S_OK);
    expectSample(p.lib);
  }
  // The out pointer starts as a non-null sentinel, so the check below proves that a failed load
  // clears it.
  ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
  EXPECT_EQ(LoadTypeLib(u"/nonexistent/file.tlb", &lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(lib, nullptr);
  EXPECT_EQ(LoadTypeLib(wide(TEST_RESOURCES_PATH).c_str(), &lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib(wide(REGISTRY_A_PATH).c_str(), &lib), TYPE_E_INVDATAREAD);
  // An empty path is refused as an argument error before any file is tried.
  EXPECT_EQ(LoadTypeLib(u"", &lib), E_INVALIDARG);
}

TEST(TypeLibFormat, ErrorsNameTheLine) {
  const std::string head =
      "velnor-typelib 1\nlibrary L\nuuid {0C7A4E21-9D3B-4F58-8E6A-1B2C3D4E5F60}\nversion 1.0\n";
  const std::string iface = "interface I : IUnknown\nuuid {0C7A4E22-9D3B-4F58-8E6A-1B2C3D4E5F60}\n";
  struct Case {
    std::string text;
    const char* line;
  };
  const Case cases[] = {
      {"", "line 1:"},
      {"velnor-typelib 2\n", "line 1:"},
      {"velnor-typelib 1\nlibrary L\n", "no uuid"},
      {"velnor-typelib 1\nlibrary L\nuuid {0C7A4E21-9D3B-4F58-8E6A-1B2C3D4E5F60}\n", "no version"},
      {head + "version 1\n", "line 5:"},
      {head + "version 70000.0\n", "line 5:"},
      {head + "helpstring unquoted\n", "line 5:"},
      {head + "helpstring \"open\n", "line 5:"},
      {head + "uuid {nope}\n", "line 5:"},
      {head + "frobnicate 1\n", "line 5:"},
      {head + iface, "missing end"},
      {head + "interface I : IUnknown\nend\n", "no uuid"},
      {head + iface + "param [in] I4 x\nend\n", "line 7:"},
      {head + iface + "method 3 m\nend\n", "no id"},
      {head + iface + "method 3 m id 1\nmethod 3 n id 2\nend\n", "line 8:"},
      {head + iface + "method 3 m id 1\nparam [sideways] I4 x\nend\n", "line 8:"},
      {head + iface + "method 3 m id 1\nparam [in] I4 x\nparam [in] I4 x\nend\n", "line 9:"},
      {head + iface + "method 3 m id 0x1ffffffff\nend\n", "line 7:"},
      {head + iface + "end\ninterface I : IUnknown\n", "line 8:"},
      {head + "record R size 8\nfield ULONG\nend\n", "line 6:"},
      {head + "record R\nend\n", "line 5:"},
      {head + iface + "end\nhelpstring \"late\"\n", "line 8:"},
  };
  for (const auto& c : cases) {
    auto model = velnor::typelib::parse(c.text);
    EXPECT_FALSE(model.ok()) << c.text;
    EXPECT_NE(model.message().find(c.line), std::string::npos) << model.message() << "\n" << c.text;
  }
  // The smallest valid text, so each failure above comes from the one line that was changed.
  auto model = velnor::typelib::parse(head + iface + "method 3 m id 1\nend\n");
  EXPECT_TRUE(model.ok()) << model.message();
}

using TypeLibRegistration = RegistryTest;

// Minor version 10 is written as "1.a" under the library key. The version key's value is the
// library's help string, the path goes under the lcid and platform, FLAGS is "0", and with no help
// folder given HELPDIR becomes the folder of the path.
TEST_F(TypeLibRegistration, RegisterWritesVersionKeysAndUnregisterRemovesThem) {
  TypeLibPtr p;
  ASSERT_EQ(LoadTypeLib(wide(SAMPLE_TLB_PATH).c_str(), &p.lib), S_OK);
  const std::string library = "TypeLib\\{0C7A4E21-9D3B-4F58-8E6A-1B2C3D4E5F60}";
  const std::string version = library + "\\1.a";  // hexadecimal, as on Windows
  ASSERT_EQ(RegisterTypeLib(p.lib, u"/opt/velnor/lib/libsample.so", nullptr), S_OK);
  EXPECT_EQ(getString(version), "Sample \"quoted\" Type Library");
  EXPECT_EQ(getString(version + "\\409\\win32"), "/opt/velnor/lib/libsample.so");
  EXPECT_EQ(getString(version + "\\FLAGS"), "0");
  EXPECT_EQ(getString(version + "\\HELPDIR"), "/opt/velnor/lib");

  // A second version of the same library stays when the first goes.
  Library other_model;
  std::string error;
  const std::string other =
      "velnor-typelib 1\nlibrary SampleLib\nuuid {0C7A4E21-9D3B-4F58-8E6A-1B2C3D4E5F60}\n"
      "version 2.0\n";
  TypeLibPtr second;
  // Version 2.0 is loaded from memory with no lcid line, so it registers under "0" and uses the
  // help folder given explicitly.
  ASSERT_EQ(velnorLoadTypeLibFromMemory(other.data(), other.size(), &second.lib), S_OK);
  ASSERT_EQ(RegisterTypeLib(second.lib, u"/opt/two.so", u"/help"), S_OK);
  EXPECT_EQ(getString(library + "\\2.0\\HELPDIR"), "/help");

  GUID libid;
  ASSERT_TRUE(velnorGuidFromString("{0C7A4E21-9D3B-4F58-8E6A-1B2C3D4E5F60}", &libid));
  // Only the 1.a key goes; 2.0 stays under the same library key. Removing 1.10 a second time fails
  // with TYPE_E_REGISTRYACCESS instead of succeeding quietly.
  EXPECT_EQ(UnRegisterTypeLib(libid, 1, 10, 0x409, SYS_WIN32), S_OK);
  EXPECT_FALSE(keyExists(version));
  EXPECT_TRUE(keyExists(library + "\\2.0\\0\\win32"));
  EXPECT_EQ(UnRegisterTypeLib(libid, 1, 10, 0x409, SYS_WIN32), TYPE_E_REGISTRYACCESS);
  // Removing the last version also removes the empty library key, but never the shared TypeLib
  // root.
  EXPECT_EQ(UnRegisterTypeLib(libid, 2, 0, 0, SYS_WIN32), S_OK);
  EXPECT_FALSE(keyExists(library));
  EXPECT_TRUE(keyExists("TypeLib"));
}

// "/" plus MAX_PATH - 1 letters is exactly MAX_PATH characters, which is refused; one character
// fewer is accepted. That pins the limit exactly.
TEST_F(TypeLibRegistration, PathOfMaxPathCharactersIsRefused) {
  TypeLibPtr p;
  ASSERT_EQ(LoadTypeLib(wide(SAMPLE_TLB_PATH).c_str(), &p.lib), S_OK);
  std::u16string path = u"/" + std::u16string(MAX_PATH - 1, u'a');
  EXPECT_EQ(RegisterTypeLib(p.lib, path.c_str(), nullptr), E_PATH_TOO_LONG);
  path.pop_back();
  EXPECT_EQ(RegisterTypeLib(p.lib, path.c_str(), nullptr), S_OK);
}

}  // namespace
