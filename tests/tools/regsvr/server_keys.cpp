/*
 * Checks what a server's registration left in HKEY_CLASSES_ROOT, for the tests that run regsvr.
 * missingKeys builds ten expected string values from the Server fields and compares each with the
 * registry, then requires the shared type library key to open. presentKeys reports which of four
 * top-level keys still exist. A whole registration has missingKeys empty, and an absent one has
 * presentKeys empty; a partial one shows in both.
 */
#include "tests/tools/regsvr/server_keys.h"

#include <limits.h>
#include <stdlib.h>

#include <optional>
#include <vector>

#include "platform/com/com.h"

namespace regsvr_test {

const Server kPimbry{PIMBRY_PATH, "KVCANserver+", "KVCANserver+ Class", "KVCANserver+ Class",
                     "{95D1A845-3D61-4463-A85B-89B7C747C995}"};
// The two servers' version-independent and versioned descriptions differ for kOstrel ("+" only on
// the versioned one), so a check that mixed up those two fields fails for it.
const Server kOstrel{OSTREL_PATH, "NICANserver+", "NICANserver Class", "NICANserver+ Class",
                     "{F4AE7E2E-5241-4028-9EE2-5BDA50CD8E03}"};

namespace {

// Returns the key's default value when name is null, else the named value; nullopt when the key
// does not open, the query fails or the value is not REG_SZ.
std::optional<std::string> stringValue(const std::string& path, const char* name = nullptr) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  char data[1024];
  DWORD bytes = sizeof data;
  DWORD type = 0;
  LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
  // The key is closed before the status is looked at, so every path after a successful open
  // releases it.
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ)
    return std::nullopt;
  return std::string(data);
}

}  // namespace

std::string missingKeys(const Server& s) {
  const std::string versioned = std::string(s.progId) + ".1";
  const std::string clsid = std::string("CLSID\\") + s.clsid;
  char real[PATH_MAX];
  // The expected InprocServer32 value is the library's realpath, so a relative library path is
  // compared in its absolute form; if it cannot be resolved, the name is compared as given.
  const std::string module = realpath(s.library, real) != nullptr ? real : s.library;
  struct Expected {
    std::string key;
    const char* name;
    std::string value;
  };
  const Expected expected[] = {
      {s.progId, nullptr, s.description},
      {std::string(s.progId) + "\\CLSID", nullptr, s.clsid},
      {std::string(s.progId) + "\\CurVer", nullptr, versioned},
      {versioned, nullptr, s.versionedDescription},
      {versioned + "\\CLSID", nullptr, s.clsid},
      {clsid, nullptr, s.versionedDescription},
      {clsid + "\\ProgID", nullptr, versioned},
      {clsid + "\\VersionIndependentProgID", nullptr, s.progId},
      {clsid + "\\InprocServer32", nullptr, module},
      {clsid + "\\InprocServer32", "ThreadingModel", "Free"},
  };
  std::string missing;
  for (const Expected& e : expected) {
    // A nullopt never equals an expected string, so an absent key, a non-string value and a wrong
    // string are all reported; each line is the key path, plus the value name for a named value.
    if (stringValue(e.key, e.name) != e.value)
      missing += e.key + (e.name != nullptr ? std::string(" ") + e.name : "") + "\n";
  }
  // Only whether the type library key opens is checked; its values are not compared.
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kTypeLib, 0, KEY_READ, &key) != ERROR_SUCCESS)
    missing += std::string(kTypeLib) + "\n";
  else
    RegCloseKey(key);
  return missing;
}

std::string presentKeys(const Server& s) {
  const std::string versioned = std::string(s.progId) + ".1";
  const std::vector<std::string> keys = {s.progId, versioned, std::string("CLSID\\") + s.clsid,
                                         kTypeLib};
  std::string present;
  for (const std::string& path : keys) {
    HKEY key;
    const LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
    // ERROR_FILE_NOT_FOUND counts as absent and adds nothing; any other failure is listed with its
    // status and lastReadError text, so an unreadable registry never passes for an absent
    // registration.
    if (status == ERROR_SUCCESS) {
      RegCloseKey(key);
      present += path + "\n";
    } else if (status != ERROR_FILE_NOT_FOUND) {
      present +=
          path + ": " + std::to_string(status) + " " + velnor::registry::lastReadError() + "\n";
    }
  }
  return present;
}

}  // namespace regsvr_test
