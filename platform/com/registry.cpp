// The Reg* functions over the registry file. An open key is its path: every
// call resolves the path again in the current content, so keys written by
// another process are seen and a key deleted meanwhile reports so.
#include "platform/com/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_set>

#include "platform/com/registry_file.h"
#include "platform/com/text.h"

// A handle is a heap object that is listed in openKeys() from creation until RegCloseKey. Every
// call looks its path up again in the current tree.
struct HKEY__ {
  std::vector<std::string> path;  // components, in the case stored
};

namespace {

using velnor::registry::Key;

// The set of live handles lets pathOf reject a closed or unknown pointer before dereferencing it.
struct OpenKeys {
  std::mutex mutex;
  std::unordered_set<HKEY> keys;  // GUARDED_BY(mutex)
};

OpenKeys& openKeys() {
  // Allocated once and never deleted, so it stays usable while statics are being destroyed.
  static auto* instance = new OpenKeys;
  return *instance;
}

// The path of an open key, or false for a handle that is not one.
bool pathOf(HKEY key, std::vector<std::string>* path) {
  // The root pseudo-handle is the empty path. It never enters the set and is never freed.
  if (key == HKEY_CLASSES_ROOT) {
    path->clear();
    return true;
  }
  OpenKeys& open = openKeys();
  std::lock_guard lock(open.mutex);
  // key->path is read only after membership is confirmed, under the same lock RegCloseKey takes
  // before deleting.
  if (open.keys.count(key) == 0)
    return false;
  *path = key->path;
  return true;
}

HKEY newHandle(std::vector<std::string> path) {
  auto* key = new HKEY__{std::move(path)};
  OpenKeys& open = openKeys();
  std::lock_guard lock(open.mutex);
  open.keys.insert(key);
  return key;
}

// The key's path with `sub_key` appended; ERROR_INVALID_HANDLE or
// ERROR_BAD_PATHNAME on failure.
LONG resolve(HKEY key, LPCSTR sub_key, std::vector<std::string>* path) {
  if (!pathOf(key, path))
    return static_cast<LONG>(ERROR_INVALID_HANDLE);
  std::vector<std::string> more;
  // A null sub_key adds nothing, so the result is the key's own path. Otherwise a key at [A] with
  // a sub key split into [B, C] gives [A, B, C].
  if (sub_key != nullptr && !velnor::registry::splitPath(sub_key, &more))
    return ERROR_BAD_PATHNAME;
  path->insert(path->end(), more.begin(), more.end());
  return ERROR_SUCCESS;
}

// The stored case of each component of an existing key.
std::vector<std::string> storedPath(const Key& root, const std::vector<std::string>& path) {
  std::vector<std::string> stored;
  const Key* key = &root;
  for (const auto& part : path) {
    key = key->child(part);
    stored.push_back(key->name);
  }
  return stored;
}

// Value names are folded so that lookups ignore case. A null name and "" fold to the same value.
std::string valueKey(LPCSTR name) {
  return velnor::com::foldCase(name == nullptr ? "" : name);
}

bool isString(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ;
}

FILETIME fileTimeOfRegistry() {
  struct stat info;
  FILETIME result{0, 0};
  // If the file cannot be stat'ed, the time reported is zero.
  if (stat(velnor::registry::filePath().c_str(), &info) != 0)
    return result;
  constexpr std::uint64_t kUnixEpochSeconds = 11'644'473'600;
  // FILETIME counts 100 ns ticks from its own epoch. Unix seconds are shifted by kUnixEpochSeconds
  // and scaled by 10,000,000. tv_sec 0 with tv_nsec 500 gives 116444736000000005.
  std::uint64_t ticks =
      (static_cast<std::uint64_t>(info.st_mtim.tv_sec) + kUnixEpochSeconds) * 10'000'000 +
      static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 100;
  result.dwLowDateTime = static_cast<DWORD>(ticks);
  result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return result;
}

// Reads the current content and finds the key at `path`.
LONG readKey(const std::vector<std::string>& path, std::shared_ptr<const Key>* tree,
             const Key** key) {
  // *tree owns the content that *key points into. Callers must keep it alive while they use the
  // key.
  LONG status = velnor::registry::readTree(tree);
  if (status != ERROR_SUCCESS)
    return status;
  *key = velnor::registry::find(const_cast<Key&>(**tree), path);
  return *key == nullptr ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

// Reads the key an open handle names: ERROR_INVALID_HANDLE for a handle
// that is not open, ERROR_KEY_DELETED when the key is gone since.
LONG readOpenKey(HKEY key, std::shared_ptr<const Key>* tree, const Key** found) {
  std::vector<std::string> path;
  if (!pathOf(key, &path))
    return static_cast<LONG>(ERROR_INVALID_HANDLE);
  LONG status = readKey(path, tree, found);
  // The handle once named an existing key, so its absence now means the key was deleted.
  return status == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : status;
}

// Keys have no class: an empty string where the caller gave room for one.
void noClass(LPSTR key_class, LPDWORD class_chars) {
  // The terminator is written only when the caller gave at least one character of room.
  if (key_class != nullptr && class_chars != nullptr && *class_chars > 0)
    key_class[0] = '\0';
  if (class_chars != nullptr)
    *class_chars = 0;
}

}  // namespace

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  if (result == nullptr)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // *result stays null on every failure below.
  std::vector<std::string> path;
  LONG status = resolve(key, sub_key, &path);
  if (status != ERROR_SUCCESS)
    return status;
  // Overwritten for each component, so it ends up telling only whether the final key was new. The
  // disposition reports just that.
  bool created_last = false;
  std::vector<std::string> stored;
  std::vector<std::string> base;
  pathOf(key, &base);
  // Runs in the transaction already open on this thread, or in a new one that commits only if the
  // change succeeds.
  status = velnor::registry::updateTree([&](Key& root, bool* changed) -> LONG {
    // The key that the handle names must still exist; only the sub key's
    // components are created.
    if (velnor::registry::find(root, base) == nullptr)
      return ERROR_KEY_DELETED;
    Key* at = &root;
    for (const auto& part : path) {
      at = at->childOrNew(part, &created_last);
      if (created_last)
        *changed = true;
    }
    // Computed inside the change, while the tree exists. Existing components keep the case they
    // were first created with.
    stored = storedPath(root, path);
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS)
    return status;
  if (disposition != nullptr)
    *disposition = created_last ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = newHandle(std::move(stored));
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM, PHKEY result) {
  if (result == nullptr)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::string> path;
  LONG status = resolve(key, sub_key, &path);
  if (status != ERROR_SUCCESS)
    return status;
  std::shared_ptr<const Key> tree;
  const Key* found;
  // Opening only reads: nothing is created, and a missing key returns ERROR_FILE_NOT_FOUND.
  status = readKey(path, &tree, &found);
  if (status != ERROR_SUCCESS)
    return status;
  *result = newHandle(storedPath(*tree, path));
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR value_name, DWORD, DWORD type, const BYTE* data,
                       DWORD data_bytes) {
  std::vector<std::string> path;
  if (!pathOf(key, &path))
    return static_cast<LONG>(ERROR_INVALID_HANDLE);
  if (data == nullptr && data_bytes != 0)
    return ERROR_INVALID_PARAMETER;
  velnor::registry::Value value;
  value.name = value_name == nullptr ? "" : value_name;
  value.type = type;
  if (data != nullptr)
    value.data.assign(reinterpret_cast<const char*>(data), data_bytes);
  // String types are stored up to their first NUL. The 3 bytes "ab\0" are stored as "ab", and
  // queries add the terminator back.
  if (isString(type))
    value.data = value.data.substr(0, value.data.find('\0'));
  return velnor::registry::updateTree([&](Key& root, bool* changed) -> LONG {
    Key* target = velnor::registry::find(root, path);
    if (target == nullptr)
      return ERROR_KEY_DELETED;
    const std::string folded = valueKey(value_name);
    auto it = target->values.find(folded);
    if (it == target->values.end()) {
      target->values.emplace(folded, std::move(value));
    } else {
      // An identical rewrite leaves changed false, so no file is written.
      if (it->second.type == value.type && it->second.data == value.data)
        return ERROR_SUCCESS;
      value.name = it->second.name;  // a value keeps the case of its name as first written
      it->second = std::move(value);
    }
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD data_bytes) {
  std::vector<std::string> path;
  if (!pathOf(key, &path))
    return static_cast<LONG>(ERROR_INVALID_HANDLE);
  if (data != nullptr && data_bytes == nullptr)
    return ERROR_INVALID_PARAMETER;
  std::shared_ptr<const Key> tree;
  const Key* found;
  LONG status = readKey(path, &tree, &found);
  // The handle's key has gone since it was opened, as in readOpenKey.
  if (status == ERROR_FILE_NOT_FOUND)
    return ERROR_KEY_DELETED;
  if (status != ERROR_SUCCESS)
    return status;
  auto it = found->values.find(valueKey(value_name));
  if (it == found->values.end())
    return ERROR_FILE_NOT_FOUND;
  const auto& value = it->second;
  std::string bytes = value.data;
  // Sizes count the restored terminator: "ab" needs 3 bytes.
  if (isString(value.type))
    bytes.push_back('\0');
  if (type != nullptr)
    *type = value.type;
  // With no size pointer, only the type was wanted.
  if (data_bytes == nullptr)
    return ERROR_SUCCESS;
  const DWORD needed = static_cast<DWORD>(bytes.size());
  if (data == nullptr) {
    *data_bytes = needed;
    return ERROR_SUCCESS;
  }
  // The buffer is too small: the caller gets the size needed and no bytes are copied.
  if (*data_bytes < needed) {
    *data_bytes = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, bytes.data(), needed);
  *data_bytes = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
  if (sub_key == nullptr)
    return ERROR_INVALID_PARAMETER;
  std::vector<std::string> path;
  LONG status = resolve(key, sub_key, &path);
  if (status != ERROR_SUCCESS)
    return status;
  // An empty path names the root.
  if (path.empty())
    return ERROR_ACCESS_DENIED;  // the root itself
  return velnor::registry::updateTree([&](Key& root, bool* changed) -> LONG {
    std::vector<std::string> parent_path(path.begin(), path.end() - 1);
    Key* parent = velnor::registry::find(root, parent_path);
    Key* target = parent == nullptr ? nullptr : parent->child(path.back());
    if (target == nullptr)
      return ERROR_FILE_NOT_FOUND;
    // Only subkeys block deletion; values go with the key.
    if (!target->keys.empty())
      return ERROR_ACCESS_DENIED;
    // The keys map is indexed by folded name. Handles still open on the deleted key later report
    // ERROR_KEY_DELETED.
    parent->keys.erase(velnor::com::foldCase(path.back()));
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR value_name) {
  std::vector<std::string> path;
  if (!pathOf(key, &path))
    return static_cast<LONG>(ERROR_INVALID_HANDLE);
  return velnor::registry::updateTree([&](Key& root, bool* changed) -> LONG {
    Key* target = velnor::registry::find(root, path);
    if (target == nullptr)
      return ERROR_KEY_DELETED;
    if (target->values.erase(valueKey(value_name)) == 0)
      return ERROR_FILE_NOT_FOUND;
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD,
                      LPSTR key_class, LPDWORD class_chars, LPFILETIME last_write) {
  if (name == nullptr || name_chars == nullptr)
    return ERROR_INVALID_PARAMETER;
  std::shared_ptr<const Key> tree;
  const Key* found;
  LONG status = readOpenKey(key, &tree, &found);
  if (status != ERROR_SUCCESS)
    return status;
  // Indexes follow the keys map's iteration order. A change made by another process between calls
  // can shift them.
  if (index >= found->keys.size())
    return ERROR_NO_MORE_ITEMS;
  auto it = found->keys.begin();
  std::advance(it, index);
  const std::string& child = it->second->name;
  // Room must exceed the name's length to take the terminator: "CLSID" needs 6. On
  // ERROR_MORE_DATA, *name_chars is left unchanged.
  if (*name_chars <= child.size())
    return ERROR_MORE_DATA;
  std::memcpy(name, child.c_str(), child.size() + 1);
  *name_chars = static_cast<DWORD>(child.size());
  noClass(key_class, class_chars);
  if (last_write != nullptr)
    *last_write = fileTimeOfRegistry();
  return ERROR_SUCCESS;
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR key_class, LPDWORD class_chars, LPDWORD, LPDWORD sub_keys,
                         LPDWORD max_sub_key_len, LPDWORD max_class_len, LPDWORD values,
                         LPDWORD max_value_name_len, LPDWORD max_value_len,
                         LPDWORD security_descriptor, LPFILETIME last_write) {
  std::shared_ptr<const Key> tree;
  const Key* found;
  LONG status = readOpenKey(key, &tree, &found);
  if (status != ERROR_SUCCESS)
    return status;
  DWORD longest_key = 0, longest_name = 0, longest_data = 0;
  // Key and value name lengths exclude the terminator. Data lengths of string values include it,
  // matching what RegQueryValueExA reports.
  for (const auto& [folded, child] : found->keys)
    longest_key = std::max<DWORD>(longest_key, static_cast<DWORD>(child->name.size()));
  for (const auto& [folded, value] : found->values) {
    longest_name = std::max<DWORD>(longest_name, static_cast<DWORD>(value.name.size()));
    longest_data = std::max<DWORD>(
        longest_data, static_cast<DWORD>(value.data.size() + (isString(value.type) ? 1 : 0)));
  }
  noClass(key_class, class_chars);
  if (sub_keys != nullptr)
    *sub_keys = static_cast<DWORD>(found->keys.size());
  if (max_sub_key_len != nullptr)
    *max_sub_key_len = longest_key;
  if (max_class_len != nullptr)
    *max_class_len = 0;
  if (values != nullptr)
    *values = static_cast<DWORD>(found->values.size());
  if (max_value_name_len != nullptr)
    *max_value_name_len = longest_name;
  if (max_value_len != nullptr)
    *max_value_len = longest_data;
  if (security_descriptor != nullptr)
    *security_descriptor = 0;
  if (last_write != nullptr)
    *last_write = fileTimeOfRegistry();
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  // The root pseudo-handle is never allocated, so closing it does nothing.
  if (key == HKEY_CLASSES_ROOT)
    return ERROR_SUCCESS;
  OpenKeys& open = openKeys();
  {
    std::lock_guard lock(open.mutex);
    // The handle leaves the set before it is deleted, so a concurrent pathOf cannot reach freed
    // memory. Closing a handle twice returns ERROR_INVALID_HANDLE.
    if (open.keys.erase(key) == 0)
      return static_cast<LONG>(ERROR_INVALID_HANDLE);
  }
  delete key;
  return ERROR_SUCCESS;
}
