// The registrar against a registry file of its own: ForceRemove, NoRemove and
// plain keys in both modes, and scripts that fail to parse writing nothing.
#include "platform/atl/registrar.h"
#include "tests/platform/atl/registry_fixture.h"

namespace {

// The key written by the script's ForceRemove entry under CLSID.
constexpr char kClsid[] = "CLSID\\{6A3C1B2E-0F4D-4C7A-9E51-2B8D7F60A104}";

// Covers a plain key with children, a NoRemove parent holding a ForceRemove child, the %MODULE%
// replacement, and a NoRemove key that lists only a named DWORD value.
const char kScript[] = R"(HKCR
{
	Test.Server = s 'Test Server Class'
	{
		CLSID = s '{6A3C1B2E-0F4D-4C7A-9E51-2B8D7F60A104}'
		CurVer = s 'Test.Server.1'
	}
	NoRemove CLSID
	{
		ForceRemove {6A3C1B2E-0F4D-4C7A-9E51-2B8D7F60A104} = s 'Test Server Class'
		{
			ProgID = s 'Test.Server.1'
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Free'
			}
		}
	}
	NoRemove Shared
	{
		val Marker = d 7
	}
}
)";

class RegistrarTest : public RegistryTest {
 protected:
  // Each run uses a fresh CRegObject with MODULE mapped to a fixed path, so no replacement carries
  // from one run to the next.
  velnor::Result<void> RunScript(const char* script, BOOL bRegister) {
    CRegObject registrar;
    registrar.AddReplacement("MODULE", "/srv/lib/libtest.so");
    return registrar.RunScript(script, bRegister);
  }
  // A failure that carries no HRESULT becomes E_FAIL.
  HRESULT Run(const char* script, BOOL bRegister) {
    auto ran = RunScript(script, bRegister);
    return ran ? S_OK : ran.code().value_or(E_FAIL);
  }
};

TEST_F(RegistrarTest, Register_WritesKeysAndValues) {
  ASSERT_EQ(Run(kScript, TRUE), S_OK);
  EXPECT_EQ(Value("Test.Server"), "Test Server Class");
  EXPECT_EQ(Value("Test.Server\\CLSID"), "{6A3C1B2E-0F4D-4C7A-9E51-2B8D7F60A104}");
  EXPECT_EQ(Value("Test.Server\\CurVer"), "Test.Server.1");
  EXPECT_EQ(Value(kClsid), "Test Server Class");
  EXPECT_EQ(Value(std::string(kClsid) + "\\ProgID"), "Test.Server.1");
  EXPECT_EQ(Value(std::string(kClsid) + "\\InprocServer32"), "/srv/lib/libtest.so");
  EXPECT_EQ(Value(std::string(kClsid) + "\\InprocServer32", "ThreadingModel"), "Free");
  EXPECT_EQ(Number("Shared", "Marker"), 7u);
  EXPECT_FALSE(Value("CLSID").has_value());  // none written on a key without '='
}

TEST_F(RegistrarTest, Register_ForceRemoveClearsTheOldKeyPlainKeysKeepTheirs) {
  MakeKey(std::string(kClsid) + "\\Stale\\Deeper", "old");
  MakeKey(std::string(kClsid) + "\\InprocServer32", "/old/path.so");
  MakeKey("Test.Server\\Extra", "kept");
  MakeKey("CLSID\\{00000000-0000-0000-0000-000000000001}", "other class");

  ASSERT_EQ(Run(kScript, TRUE), S_OK);
  EXPECT_FALSE(KeyExists(std::string(kClsid) + "\\Stale"));
  EXPECT_EQ(Value(std::string(kClsid) + "\\InprocServer32"), "/srv/lib/libtest.so");
  EXPECT_EQ(Value("Test.Server\\Extra"), "kept");
  EXPECT_EQ(Value("CLSID\\{00000000-0000-0000-0000-000000000001}"), "other class");
}

TEST_F(RegistrarTest, Unregister_RemovesWhatTheScriptOwns) {
  ASSERT_EQ(Run(kScript, TRUE), S_OK);
  MakeKey(std::string(kClsid) + "\\AddedLater\\Below");  // goes with the ForceRemove key
  MakeKey("CLSID\\{00000000-0000-0000-0000-000000000001}", "other class");
  MakeKey("Shared\\Someone", "else");

  // A plain key is deleted only if nothing remains below it. NoRemove keys stay, but the values
  // they list are removed.
  ASSERT_EQ(Run(kScript, FALSE), S_OK);
  EXPECT_FALSE(KeyExists(kClsid));
  EXPECT_FALSE(KeyExists("Test.Server"));  // plain, and nothing left below it
  EXPECT_TRUE(KeyExists("CLSID"));         // NoRemove
  EXPECT_EQ(Value("CLSID\\{00000000-0000-0000-0000-000000000001}"), "other class");
  EXPECT_TRUE(KeyExists("Shared"));
  EXPECT_FALSE(Number("Shared", "Marker").has_value());  // its listed value went
  EXPECT_EQ(Value("Shared\\Someone"), "else");
}

// Extra was not written by the script, so Test.Server survives, while the script's own subkeys are
// removed.
TEST_F(RegistrarTest, Unregister_KeepsAPlainKeyThatOthersAddedTo) {
  ASSERT_EQ(Run(kScript, TRUE), S_OK);
  MakeKey("Test.Server\\Extra", "kept");
  ASSERT_EQ(Run(kScript, FALSE), S_OK);
  EXPECT_TRUE(KeyExists("Test.Server"));
  EXPECT_FALSE(KeyExists("Test.Server\\CLSID"));
  EXPECT_FALSE(KeyExists("Test.Server\\CurVer"));
  EXPECT_EQ(Value("Test.Server\\Extra"), "kept");
}

// Unregistering never creates keys, even when the NoRemove parents are absent.
TEST_F(RegistrarTest, Unregister_OfNothingRegisteredSucceedsAndCreatesNothing) {
  ASSERT_EQ(Run(kScript, FALSE), S_OK);
  EXPECT_FALSE(KeyExists("CLSID"));
  EXPECT_FALSE(KeyExists("Shared"));
  EXPECT_FALSE(KeyExists("Test.Server"));
}

TEST_F(RegistrarTest, SyntaxError_WritesNothingInEitherMode) {
  ASSERT_EQ(Run(kScript, TRUE), S_OK);
  MakeKey("Test.Server\\Extra", "kept");
  // The raw file bytes are compared, so a failed run must not change the file at all.
  const std::string before = FileBytes();
  ASSERT_FALSE(before.empty());
  // Valid keys come first; the fault is at the end.
  const char* broken[] = {
      "HKCR { Fresh = s 'x' { Inner = s 'y' } NoRemove CLSID { ForceRemove Bad = s unquoted } }",
      "HKCR { Fresh = s 'x' } HKCR { Test.Server { CLSID = s '%NOPE%' } }",
      "HKCR { Fresh = s 'x' { ",
  };
  // Both register and unregister must refuse, with the syntax code and a message.
  for (const char* script : broken) {
    for (BOOL mode : {TRUE, FALSE}) {
      auto ran = RunScript(script, mode);
      EXPECT_EQ(ran.code(), REGISTRAR_E_SYNTAX) << script;
      EXPECT_FALSE(ran.message().empty());
      EXPECT_EQ(FileBytes(), before) << script;
    }
  }
  EXPECT_FALSE(KeyExists("Fresh"));
}

TEST_F(RegistrarTest, StringForms_RunTheScriptAndRefuseNull) {
  CRegObject registrar;
  // A null or empty replacement name is refused.
  EXPECT_EQ(registrar.AddReplacement(nullptr, "x"), E_INVALIDARG);
  EXPECT_EQ(registrar.AddReplacement("", "x"), E_INVALIDARG);
  EXPECT_EQ(registrar.AddReplacement("MODULE", "/a.so"), S_OK);
  EXPECT_EQ(registrar.AddReplacement("module", "/b.so"), S_OK);  // same name, any case
  // Replacement names match in any case, and the later value replaces the earlier one, so %Module%
  // gives /b.so.
  EXPECT_EQ(registrar.StringRegister("HKCR { K = s '%Module%' }"), S_OK);
  EXPECT_EQ(Value("K"), "/b.so");
  // Naming the key without '=' is enough to remove it.
  EXPECT_EQ(registrar.StringUnregister("HKCR { K }"), S_OK);
  EXPECT_FALSE(KeyExists("K"));
  EXPECT_EQ(registrar.StringRegister(nullptr), E_INVALIDARG);
  // After ClearReplacements, %MODULE% is unknown, so the script no longer parses.
  EXPECT_EQ(registrar.ClearReplacements(), S_OK);
  EXPECT_EQ(registrar.StringRegister("HKCR { K = s '%MODULE%' }"), REGISTRAR_E_SYNTAX);
}

TEST_F(RegistrarTest, DeleteKeyTree_RemovesEverythingBelow) {
  MakeKey("Tree\\A\\B\\C", "c");
  MakeKey("Tree\\A\\D", "d");
  MakeKey("Tree\\E", "e");
  MakeKey("Beside", "kept");
  // The whole subtree goes, and the sibling stays. Deleting a tree that is already gone still
  // returns ERROR_SUCCESS.
  EXPECT_EQ(velnor::atl::DeleteKeyTree(HKEY_CLASSES_ROOT, "Tree"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists("Tree"));
  EXPECT_TRUE(KeyExists("Beside"));
  EXPECT_EQ(velnor::atl::DeleteKeyTree(HKEY_CLASSES_ROOT, "Tree"), ERROR_SUCCESS);
}

}  // namespace
