// The registrar: runs a registration script (syntax in rgs_parser.h) against
// the registry, in register or unregister mode.
//
// A script runs as one registry transaction: the registry's lock is held from
// its first read to its one write, so scripts run by several processes at
// once take turns.
//
// Register: a ForceRemove key is deleted with everything below it, then
// written anew; every other key is created or opened; default and "val"
// values are set. If the registry fails part-way, nothing is written and the
// failure is returned.
//
// Unregister: a ForceRemove key is deleted with everything below it. A plain
// key has its listed subkeys unregistered and its listed values deleted
// first, and is then deleted itself only if no subkeys remain (keys that
// others added below it are kept, and so is the key). A NoRemove key is never
// deleted, but its listed subkeys and values are processed. Keys that do not
// exist are skipped.
//
// A script that does not parse gives REGISTRAR_E_SYNTAX and the registry is
// not touched.
#pragma once

#include "platform/atl/rgs_parser.h"

#include <string>
#include <string_view>

// Syntax error in a registration script (the dispatch "exception" code).
constexpr HRESULT REGISTRAR_E_SYNTAX = static_cast<HRESULT>(0x80020009);

class CRegObject {
 public:
  // Adds or replaces %key%. E_INVALIDARG for a null or empty key or a null item.
  HRESULT AddReplacement(LPCSTR key, LPCSTR item);
  HRESULT ClearReplacements();

  // Run a NUL-terminated script; E_INVALIDARG when it is null.
  HRESULT StringRegister(LPCSTR script);
  HRESULT StringUnregister(LPCSTR script);
  // Runs `script` (which need not be NUL-terminated). A failure's code is
  // the HRESULT (REGISTRAR_E_SYNTAX with the message "line N: ..." for a
  // script that does not parse).
  velnor::Result<void> RunScript(std::string_view script, BOOL bRegister);

 private:
  velnor::atl::RgsReplacements m_replacements;
};

namespace velnor::atl {

// Deletes `sub_key` of `parent` with everything below it (RegEnumKeyExA,
// RegDeleteKeyA). ERROR_SUCCESS also when the key did not exist.
LSTATUS DeleteKeyTree(HKEY parent, const char* sub_key);

}  // namespace velnor::atl
