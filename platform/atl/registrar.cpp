/*
 * Turns a registration script into registry changes: RunScript parses the whole script with
 * ParseRgs, opens one registry transaction, and walks the parsed roots with Register or
 * Unregister. Register recurses through RegisterKey and stops at the first failing key, so the
 * transaction is not committed. Unregister recurses through UnregisterKey, keeps going past
 * failures, commits what it removed and returns the first failure. DeleteKeyTree, used by both for
 * ForceRemove keys, removes a subtree depth-first. CRegObject keeps the replacement map that every
 * later script is parsed with, until ClearReplacements empties it.
 */
#include "platform/atl/registrar.h"

#include <cstdio>
#include <cstring>

#include "platform/com/registry_file.h"

namespace velnor::atl {
namespace {

// Registry keys nest at most this deep here; deeper trees are refused
// rather than recursed into.
constexpr int kMaxTreeDepth = 128;

// ERROR_SUCCESS becomes S_OK and any other status is wrapped by HRESULT_FROM_WIN32, so
// ERROR_ACCESS_DENIED (5) becomes 0x80070005.
HRESULT FromStatus(LSTATUS status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// Removes the subkeys depth-first and then the key itself, raising depth by one per level; past
// 128 levels it stops with ERROR_INVALID_DATA instead of recursing further. A key that is already
// gone counts as success.
LSTATUS DeleteTree(HKEY parent, const char* sub_key, int depth) {
  if (depth > kMaxTreeDepth)
    return ERROR_INVALID_DATA;
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExA(parent, sub_key, 0, KEY_ALL_ACCESS, &key);
  if (status == ERROR_FILE_NOT_FOUND)
    return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS)
    return status;
  for (;;) {
    char name[512];
    // Reset on each pass because RegEnumKeyExA overwrites it with the length of the name it
    // returns; for a char buffer the size in characters equals sizeof.
    DWORD chars = sizeof(name);
    // Always index 0: each deleted subkey moves the rest down, so the loop ends only when
    // ERROR_NO_MORE_ITEMS shows the key is empty.
    status = RegEnumKeyExA(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS)
      break;
    if (status == ERROR_SUCCESS)
      status = DeleteTree(key, name, depth + 1);
    if (status != ERROR_SUCCESS) {
      RegCloseKey(key);
      return status;
    }
  }
  // The key is closed before RegDeleteKeyA, which refuses a key that still has subkeys; the loop
  // above has emptied it.
  RegCloseKey(key);
  status = RegDeleteKeyA(parent, sub_key);
  // A key removed by someone else meanwhile still counts as deleted.
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// An empty name passes nullptr, which writes the key's default value. Any type other than
// REG_DWORD is written as REG_SZ, with the size counting the terminating NUL ('abc' gives 4
// bytes).
LSTATUS SetValue(HKEY key, const RgsValue& value) {
  const char* name = value.name.empty() ? nullptr : value.name.c_str();
  if (value.type == REG_DWORD) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                          sizeof(value.number));
  }
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                        static_cast<DWORD>(value.text.size() + 1));
}

HRESULT RegisterKey(HKEY parent, const RgsKey& node) {
  // ForceRemove first clears the old subtree, so values and subkeys from an earlier registration
  // do not survive the rewrite.
  if (node.mode == RgsKey::Mode::kForceRemove) {
    LSTATUS status = DeleteKeyTree(parent, node.name.c_str());
    if (status != ERROR_SUCCESS)
      return FromStatus(status);
  }
  HKEY key = nullptr;
  // Opens the key if it exists and creates it otherwise.
  LSTATUS status = RegCreateKeyExA(parent, node.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS)
    return FromStatus(status);
  HRESULT hr = S_OK;
  // Order is default value, then the "val" values, then the children; the first failure skips the
  // rest, and the key is still closed below.
  if (node.has_default)
    hr = FromStatus(SetValue(key, node.default_value));
  for (const RgsValue& value : node.values) {
    if (FAILED(hr))
      break;
    hr = FromStatus(SetValue(key, value));
  }
  for (const RgsKey& child : node.children) {
    if (FAILED(hr))
      break;
    hr = RegisterKey(key, child);
  }
  RegCloseKey(key);
  return hr;
}

// Goes on past a failure so that as much as possible is removed; the first
// failure is returned and keeps the key it happened under.
HRESULT UnregisterKey(HKEY parent, const RgsKey& node) {
  // A ForceRemove key goes with its whole subtree, whatever children the script lists under it.
  if (node.mode == RgsKey::Mode::kForceRemove)
    return FromStatus(DeleteKeyTree(parent, node.name.c_str()));
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExA(parent, node.name.c_str(), 0, KEY_ALL_ACCESS, &key);
  // A key that does not exist has nothing below it to remove, so it counts as success.
  if (status == ERROR_FILE_NOT_FOUND)
    return S_OK;
  if (status != ERROR_SUCCESS)
    return FromStatus(status);
  HRESULT first = S_OK;
  // Children go first so that a plain key can be empty by the time its subkey count is read.
  for (const RgsKey& child : node.children) {
    HRESULT hr = UnregisterKey(key, child);
    if (FAILED(hr) && SUCCEEDED(first))
      first = hr;
  }
  for (const RgsValue& value : node.values) {
    // A value that is already missing is not a failure.
    status = RegDeleteValueA(key, value.name.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(first))
      first = FromStatus(status);
  }
  DWORD sub_keys = 0;
  // Only a plain key needs the subkey count, and only while nothing has failed; for other modes
  // sub_keys stays 0 and the check below returns before any deletion.
  if (SUCCEEDED(first) && node.mode == RgsKey::Mode::kPlain) {
    first = FromStatus(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr));
  }
  RegCloseKey(key);
  // A plain key with a subkey the script does not list (sub_keys 1) is kept, and the call still
  // returns S_OK.
  if (FAILED(first) || node.mode != RgsKey::Mode::kPlain || sub_keys != 0)
    return first;
  status = RegDeleteKeyA(parent, node.name.c_str());
  return status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
}

// Every key of every root is tried; the first failure met is the one returned.
HRESULT Unregister(const std::vector<RgsRoot>& roots) {
  HRESULT first = S_OK;
  for (const RgsRoot& root : roots) {
    for (const RgsKey& key : root.keys) {
      HRESULT hr = UnregisterKey(root.key, key);
      if (FAILED(hr) && SUCCEEDED(first))
        first = hr;
    }
  }
  return first;
}

// Stops at the first failing key and returns its HRESULT, which keeps RunScript from committing.
HRESULT Register(const std::vector<RgsRoot>& roots) {
  for (const RgsRoot& root : roots) {
    for (const RgsKey& key : root.keys) {
      HRESULT hr = RegisterKey(root.key, key);
      if (FAILED(hr))
        return hr;
    }
  }
  return S_OK;
}

// The message shows hr in hex, and the same hr goes into the failure's code for ToHresult to
// return.
velnor::Failure RegistryFailure(HRESULT hr) {
  char text[64];
  std::snprintf(text, sizeof(text), "the registry failed (0x%08X)", static_cast<unsigned>(hr));
  return velnor::fail(text, hr);
}

HRESULT ToHresult(const velnor::Result<void>& result) {
  // A failure without a code becomes E_FAIL.
  return result ? S_OK : result.code().value_or(E_FAIL);
}

}  // namespace

LSTATUS DeleteKeyTree(HKEY parent, const char* sub_key) {
  return DeleteTree(parent, sub_key, 0);
}

}  // namespace velnor::atl

// The map compares names without regard to case, so a later "module" replaces an earlier "MODULE".
// An empty item is allowed.
HRESULT CRegObject::AddReplacement(LPCSTR key, LPCSTR item) {
  if (key == nullptr || *key == '\0' || item == nullptr)
    return E_INVALIDARG;
  m_replacements[key] = item;
  return S_OK;
}

HRESULT CRegObject::ClearReplacements() {
  m_replacements.clear();
  return S_OK;
}

HRESULT CRegObject::StringRegister(LPCSTR script) {
  if (script == nullptr)
    return E_INVALIDARG;
  return velnor::atl::ToHresult(RunScript(script, TRUE));
}

HRESULT CRegObject::StringUnregister(LPCSTR script) {
  if (script == nullptr)
    return E_INVALIDARG;
  return velnor::atl::ToHresult(RunScript(script, FALSE));
}

velnor::Result<void> CRegObject::RunScript(std::string_view script, BOOL bRegister) {
  // Parsing happens before the transaction is opened, so a script that fails to parse leaves the
  // registry untouched.
  auto roots = velnor::atl::ParseRgs(script, m_replacements);
  if (!roots)
    return velnor::fail(roots.message(), REGISTRAR_E_SYNTAX);
  // The whole script is one change of the registry: another process's script
  // runs before or after it, never in between, and a failed registration
  // writes nothing.
  velnor::registry::Transaction transaction;
  if (transaction.status() != ERROR_SUCCESS)
    return velnor::atl::RegistryFailure(velnor::atl::FromStatus(transaction.status()));
  HRESULT hr = S_OK;
  if (bRegister) {
    hr = velnor::atl::Register(roots.value());
    // Commit runs only after every key was written; when Register fails it is never called.
    if (SUCCEEDED(hr))
      hr = velnor::atl::FromStatus(transaction.commit());
  } else {
    // Unregistering keeps what it could remove even when a part failed.
    hr = velnor::atl::Unregister(roots.value());
    // Commit runs even after a failed removal; its own failure is reported only when nothing
    // failed before it.
    HRESULT written = velnor::atl::FromStatus(transaction.commit());
    if (SUCCEEDED(hr))
      hr = written;
  }
  if (FAILED(hr))
    return velnor::atl::RegistryFailure(hr);
  return {};
}
