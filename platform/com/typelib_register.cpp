// Registration of type libraries under HKCR\TypeLib\{LIBID}\<version>.
#include <cstdio>
#include <string>

#include "platform/com/com.h"
#include "platform/com/registry_file.h"
#include "platform/com/text.h"

namespace {

// The version is written in lower-case hex. Major 1, minor 10 gives TypeLib\<libid>\1.a.
std::string versionKey(REFGUID libid, WORD major, WORD minor) {
  char version[16];
  std::snprintf(version, sizeof version, "%x.%x", major, minor);
  return "TypeLib\\" + velnorGuidToString(libid) + "\\" + version;
}

// Lower-case hex without leading zeros, used for the locale key: an lcid of 0x409 gives 409.
std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
  return text;
}

// Any kind other than SYS_WIN64 is written as win32.
const char* sysKindName(SYSKIND kind) {
  return kind == SYS_WIN64 ? "win64" : "win32";
}

// Creates the key if needed and sets its unnamed default value. The byte count passed includes the
// terminating NUL.
LONG setDefault(const std::string& path, const std::string& text) {
  HKEY key;
  LONG status = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &key, nullptr);
  if (status != ERROR_SUCCESS)
    return status;
  status = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
  return status;
}

bool keyExists(const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Returns 0 both for a key with no subkeys and for one that cannot be opened.
DWORD subKeyCount(const std::string& path) {
  HKEY key;
  DWORD count = 0;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return count;
}

// Names of the subkeys of a key.
std::vector<std::string> subKeys(const std::string& path) {
  std::vector<std::string> names;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return names;
  // chars is reset every round because the call replaces it with the name's length. Enumeration
  // stops at the first unsuccessful index.
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD chars = sizeof name;
    if (RegEnumKeyExA(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.emplace_back(name, chars);
  }
  RegCloseKey(key);
  return names;
}

// Removes keys from the leaf upward: the syskind key, the locale once empty, the version once only
// FLAGS and HELPDIR remain, and the library once empty. Only a missing version or a failed version
// delete is returned as an error; other delete results are ignored.
HRESULT unregisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  const std::string library = "TypeLib\\" + velnorGuidToString(libid);
  const std::string version = versionKey(libid, major, minor);
  if (!keyExists(version))
    return TYPE_E_REGISTRYACCESS;
  const std::string locale = version + "\\" + hex(lcid);
  RegDeleteKeyA(HKEY_CLASSES_ROOT, (locale + "\\" + sysKindName(syskind)).c_str());
  if (keyExists(locale) && subKeyCount(locale) == 0)
    RegDeleteKeyA(HKEY_CLASSES_ROOT, locale.c_str());
  // The version goes once only FLAGS and HELPDIR are left under it.
  bool other_locale = false;
  for (const auto& name : subKeys(version))
    if (!velnor::com::equalsFolded(name, "FLAGS") && !velnor::com::equalsFolded(name, "HELPDIR"))
      other_locale = true;
  if (!other_locale) {
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (version + "\\FLAGS").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (version + "\\HELPDIR").c_str());
    if (RegDeleteKeyA(HKEY_CLASSES_ROOT, version.c_str()) != ERROR_SUCCESS)
      return TYPE_E_REGISTRYACCESS;
  }
  if (subKeyCount(library) == 0)
    RegDeleteKeyA(HKEY_CLASSES_ROOT, library.c_str());
  return S_OK;
}

}  // namespace

// Requires a non-null library and a non-empty UTF-8 path shorter than MAX_PATH bytes.
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR full_path, LPCOLESTR help_dir) {
  if (lib == nullptr || full_path == nullptr)
    return E_INVALIDARG;
  auto path = velnor::com::toUtf8(full_path);
  if (!path || path->empty())
    return E_INVALIDARG;
  if (path->size() >= MAX_PATH)
    return E_PATH_TOO_LONG;
  std::string help_directory;
  if (help_dir != nullptr) {
    auto dir = velnor::com::toUtf8(help_dir);
    if (!dir)
      return E_INVALIDARG;
    help_directory = *dir;
  } else {
    // Without help_dir, the path's directory is used. /opt/x/lib.tlb gives /opt/x, /lib.tlb gives
    // /, and a path with no slash gives an empty string.
    std::size_t slash = path->rfind('/');
    help_directory = slash == std::string::npos ? "" : path->substr(0, slash == 0 ? 1 : slash);
  }
  TLIBATTR* attr = nullptr;
  HRESULT hr = lib->GetLibAttr(&attr);
  if (FAILED(hr))
    return hr;
  // The attributes are copied before ReleaseTLibAttr, so their fields stay readable afterwards.
  const TLIBATTR a = *attr;
  lib->ReleaseTLibAttr(attr);
  const auto& model = lib->velnorModel();

  // All four keys in one write, or none.
  velnor::registry::Transaction transaction;
  // Each write runs only while status is still ERROR_SUCCESS. The first failure skips the
  // remaining writes and the commit.
  LONG status = transaction.status();
  const std::string version = versionKey(a.guid, a.wMajorVerNum, a.wMinorVerNum);
  if (status == ERROR_SUCCESS)
    status = setDefault(version, model.help);
  if (status == ERROR_SUCCESS)
    status = setDefault(version + "\\" + hex(a.lcid) + "\\" + sysKindName(a.syskind), *path);
  if (status == ERROR_SUCCESS)
    status = setDefault(version + "\\FLAGS", std::to_string(a.wLibFlags));
  if (status == ERROR_SUCCESS)
    status = setDefault(version + "\\HELPDIR", help_directory);
  if (status == ERROR_SUCCESS)
    status = transaction.commit();
  return status == ERROR_SUCCESS ? S_OK : TYPE_E_REGISTRYACCESS;
}

// A failed transaction start or commit returns TYPE_E_REGISTRYACCESS regardless of hr.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  velnor::registry::Transaction transaction;
  if (transaction.status() != ERROR_SUCCESS)
    return TYPE_E_REGISTRYACCESS;
  HRESULT hr = unregisterTypeLib(libid, major, minor, lcid, syskind);
  // What could be removed stays removed, as with separate calls.
  return transaction.commit() == ERROR_SUCCESS ? hr : TYPE_E_REGISTRYACCESS;
}
