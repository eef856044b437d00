// The Reg* functions over HKEY_CLASSES_ROOT.
#include <cstring>

#include "tests/platform/com/registry_fixture.h"

namespace {

using RegistryApi = RegistryTest;

// The second create spells the path in other case, opens the same key and reports
// REG_OPENED_EXISTING_KEY. The enumerated name and the file text keep the case from the first
// create, so "KVCANserver+" and "CLSID" stay as first written.
TEST_F(RegistryApi, CreateReportsDispositionAndKeepsFirstCase) {
  HKEY key;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "KVCANserver+\\CLSID", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "kvcanSERVER+\\clsid", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(key);

  HKEY root;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "KVCANSERVER+", 0, KEY_READ, &root), ERROR_SUCCESS);
  char name[32];
  // On entry chars is the buffer size. On return it holds the name length without the terminator,
  // which is 5 for "CLSID".
  DWORD chars = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(root, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "CLSID");
  EXPECT_EQ(chars, 5u);
  chars = sizeof name;
  // Index 1 is past the single subkey.
  EXPECT_EQ(RegEnumKeyExA(root, 1, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  RegCloseKey(root);
  // Backslashes are escaped in the file, so the path separator appears doubled in the text.
  EXPECT_NE(fileText().find("KVCANserver+\\\\CLSID"), std::string::npos);
}

TEST_F(RegistryApi, ValueLookupIsCaseInsensitive) {
  // Writes a named value, then reads it back with the path and the value name in other case.
  ASSERT_EQ(setString("CLSID\\{X}\\InprocServer32", "Free", "ThreadingModel"), ERROR_SUCCESS);
  EXPECT_EQ(getString("clsid\\{x}\\INPROCSERVER32", "threadingmodel"), "Free");
  // Rewriting under another case keeps the stored name.
  ASSERT_EQ(setString("CLSID\\{X}\\InprocServer32", "Both", "THREADINGMODEL"), ERROR_SUCCESS);
  // The stored line keeps the first name's case; the 1 is the type recorded for the REG_SZ value
  // that setString writes.
  EXPECT_NE(fileText().find("\"ThreadingModel\" 1 \"Both\""), std::string::npos);
}

TEST_F(RegistryApi, QueryValueSizesAndTypes) {
  ASSERT_EQ(setString("Key", "abc"), ERROR_SUCCESS);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Key", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const DWORD number = 0x01020304;
  ASSERT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
            ERROR_SUCCESS);

  DWORD type = 0, bytes = 0;
  // A null data pointer with a size pointer asks only for type and size. A null name selects the
  // default value, and "abc" plus its terminator needs 4 bytes.
  EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(bytes, 4u);  // with the terminator
  char small[2];
  bytes = sizeof small;
  // An empty name also selects the default value. Too small a buffer gives ERROR_MORE_DATA and
  // writes the needed size, 4, back into bytes.
  EXPECT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &bytes),
            ERROR_MORE_DATA);
  EXPECT_EQ(bytes, 4u);

  DWORD read_back = 0;
  bytes = sizeof read_back;
  EXPECT_EQ(
      RegQueryValueExA(key, "number", nullptr, &type, reinterpret_cast<BYTE*>(&read_back), &bytes),
      ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(read_back, number);
  EXPECT_EQ(RegQueryValueExA(key, "absent", nullptr, nullptr, nullptr, &bytes),
            ERROR_FILE_NOT_FOUND);

  // sub_keys starts at 9 so the check proves the call overwrote it with 0.
  DWORD sub_keys = 9, values = 0, longest_name = 0, longest_data = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values,
                             &longest_name, &longest_data, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(sub_keys, 0u);
  EXPECT_EQ(values, 2u);
  // The longest name is 6, from "Number"; the default value's empty name counts 0. The longest
  // data is 4: the DWORD and "abc" with its terminator are both 4 bytes.
  EXPECT_EQ(longest_name, 6u);
  EXPECT_EQ(longest_data, 4u);

  // Deletion matches the name in any case, and a second delete finds nothing.
  EXPECT_EQ(RegDeleteValueA(key, "NUMBER"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "Number"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

// A key that still has subkeys is refused with ERROR_ACCESS_DENIED, so the child must be deleted
// first. The empty path, the root itself, is refused the same way.
TEST_F(RegistryApi, DeleteRefusesKeysWithSubkeys) {
  ASSERT_EQ(setString("A\\B", "x"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "A"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(keyExists("A\\B"));
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "a\\b"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "A"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "A"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
}

// A handle stays open after its key is deleted. Writing a value or creating a child through it
// reports ERROR_KEY_DELETED, and the key is not recreated. The handle can be closed once, and a
// second close is an invalid handle.
TEST_F(RegistryApi, OpenKeyOfADeletedKeyReportsIt) {
  ASSERT_EQ(setString("Gone", "x"), ERROR_SUCCESS);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Gone", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Gone"), ERROR_SUCCESS);
  const BYTE data[] = "y";
  // Writing must not bring the key back.
  EXPECT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, data, 2), ERROR_KEY_DELETED);
  EXPECT_FALSE(keyExists("Gone"));
  HKEY child;
  EXPECT_EQ(RegCreateKeyExA(key, "Child", 0, nullptr, 0, KEY_WRITE, nullptr, &child, nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryApi, BadPathsAndHandles) {
  HKEY key;
  // A leading, trailing or doubled separator makes an empty path component.
  for (const char* path : {"\\Lead", "Trail\\", "a\\\\b"})
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_BAD_PATHNAME)
        << path;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // A failed open sets the output handle to null.
  EXPECT_EQ(key, nullptr);
  // A handle value the API never returned is rejected with ERROR_INVALID_HANDLE.
  HKEY bogus = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x1234));
  EXPECT_EQ(RegOpenKeyExA(bogus, "x", 0, KEY_READ, &key), static_cast<LONG>(ERROR_INVALID_HANDLE));
  // Nothing was written by any of this.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// A create relative to an open key builds every missing key on the path. sizeof path includes the
// terminator, and the later lookup finds "{C}" through "{c}".
TEST_F(RegistryApi, RelativeOpenAndNestedCreate) {
  HKEY clsid;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, nullptr, 0, KEY_WRITE, nullptr, &clsid,
                            nullptr),
            ERROR_SUCCESS);
  HKEY inproc;
  ASSERT_EQ(RegCreateKeyExA(clsid, "{C}\\InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr,
                            &inproc, nullptr),
            ERROR_SUCCESS);
  const char path[] = "/lib/x.so";
  ASSERT_EQ(
      RegSetValueExA(inproc, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path),
      ERROR_SUCCESS);
  RegCloseKey(inproc);
  RegCloseKey(clsid);
  EXPECT_EQ(getString("CLSID\\{c}\\InprocServer32"), "/lib/x.so");
}

}  // namespace
