// The resource table: data registered by the modules that carry it.
#include "platform/com/resources.h"

#include <sys/auxv.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/com/text.h"

// The handle FindResourceA returns; its address is what liveEntry looks for.
struct HRSRC__ {
  HMODULE module;
  const void* data;
  std::size_t bytes;
};

namespace {

// (module, folded type, folded name); a numeric id is the name "#<id>".
using ResourceKey = std::tuple<HMODULE, std::string, std::string>;

// Entries are held by unique_ptr so a handle's address stays fixed while the map changes.
struct Table {
  std::mutex mutex;
  std::map<ResourceKey, std::unique_ptr<HRSRC__>> entries;  // GUARDED_BY(mutex)
};

// Never destroyed: modules unregister from their destructors at exit.
Table& table() {
  static auto* instance = new Table;
  return *instance;
}

// MAKEINTRESOURCEA(101) becomes "#101", like "#101" written as text; "#70000" and "#12a" stay
// plain folded text, since only whole decimal ids up to 0xFFFF are normalized.
std::string nameText(LPCSTR name) {
  if (IS_INTRESOURCE(name))
    return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
  std::string text = velnor::com::foldCase(name);
  // "#0101" and "#101" name the same resource.
  if (text.size() > 1 && text[0] == '#') {
    char* end;
    unsigned long id = std::strtoul(text.c_str() + 1, &end, 10);
    if (*end == '\0' && id <= 0xFFFF)
      return "#" + std::to_string(id);
  }
  return text;
}

HMODULE programModule() {
  // AT_ENTRY is the address of the program's entry point, which lies inside the executable, so the
  // module found is the program's.
  return velnorModuleFromAddress(reinterpret_cast<const void*>(getauxval(AT_ENTRY)));
}

// The entry behind a handle, only while it is registered.
const HRSRC__* liveEntry(HRSRC resource) {
  if (resource == nullptr)
    return nullptr;
  Table& t = table();
  std::lock_guard lock(t.mutex);
  // Handles are compared as addresses without dereferencing, so a handle whose entry was
  // unregistered gives null; the scan is linear in the table size.
  for (const auto& [key, entry] : t.entries)
    if (entry.get() == resource)
      return entry.get();
  return nullptr;
}

}  // namespace

void velnorRegisterResource(HMODULE module, const char* type, unsigned id, const void* data,
                            std::size_t bytes) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  // Registering the same module, type and id again replaces the entry and frees the previous
  // handle.
  t.entries[{module, nameText(type), nameText(MAKEINTRESOURCEA(id))}] =
      std::make_unique<HRSRC__>(HRSRC__{module, data, bytes});
}

void velnorUnregisterResource(HMODULE module, const char* type, unsigned id) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.entries.erase({module, nameText(type), nameText(MAKEINTRESOURCEA(id))});
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (name == nullptr || type == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (module == nullptr)
    module = programModule();
  const std::string type_text = nameText(type);
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.entries.find({module, type_text, nameText(name)});
  if (it != t.entries.end())
    return it->second.get();
  // On a miss, a scan of this module's entries decides the error: the type exists but not the
  // name, or the type is absent.
  bool type_known = false;
  for (const auto& [key, entry] : t.entries)
    if (std::get<0>(key) == module && std::get<1>(key) == type_text)
      type_known = true;
  SetLastError(type_known ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  const HRSRC__* entry = liveEntry(resource);
  if (entry == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The data pointer itself serves as the HGLOBAL, which LockResource returns unchanged.
  return const_cast<void*>(entry->data);
}

LPVOID LockResource(HGLOBAL data) {
  return data;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  const HRSRC__* entry = liveEntry(resource);
  if (entry == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(entry->bytes);
}
