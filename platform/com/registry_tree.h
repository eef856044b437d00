// The registry's content as a tree, and its text file form.
//
// File format (UTF-8 text, one statement a line, '\n' line ends):
//
//   velnor-registry 1
//   key "CLSID\\{95D1A845-3D61-4463-A85B-89B7C747C995}"
//   value "" 1 "KVCANserver+ Class"
//   key "CLSID\\{95D1A845-3D61-4463-A85B-89B7C747C995}\\InprocServer32"
//   value "" 1 "/opt/velnor/lib/libpimbry.so"
//   value "ThreadingModel" 1 "Free"
//   end
//
// - The first line is the signature, the last one "end"; a file without its
//   "end" is incomplete and refused.
// - "key <path>" declares a key by its full path below HKEY_CLASSES_ROOT,
//   components separated by one backslash; the key's ancestors exist too.
//   The value lines after it belong to it.
// - "value <name> <type> <data>": the value's name ("" is the default value),
//   its registry type as a decimal number, and its data bytes. REG_SZ and
//   REG_EXPAND_SZ data are stored without their terminating NUL.
// - Quoted strings escape '"' and '\' with a backslash and every byte below
//   0x20 and 0x7F as \xHH; other bytes (UTF-8) stand as they are.
// - Key and value names keep their case as first written and compare
//   case-insensitively (ASCII). The writer emits keys in case-insensitive
//   order, parents before children.
// Anything else is an error naming the line; a parse never throws or crashes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/win32/win32.h"

namespace velnor::registry {

struct Value {
  std::string name;  // as written
  DWORD type = 1;
  std::string data;  // raw bytes; strings without the terminator
};

struct Key {
  std::string name;                                  // as written
  std::map<std::string, std::unique_ptr<Key>> keys;  // by folded name
  std::map<std::string, Value> values;               // by folded name

  Key* child(std::string_view name) const;
  // The child, created (with that case) when missing; *created tells which.
  Key* childOrNew(std::string_view name, bool* created);
};

// Splits "a\b\c" into its components. False for an empty component or one
// longer than 255 bytes. An empty path gives no components.
bool splitPath(std::string_view path, std::vector<std::string>* components);

Key* find(Key& root, const std::vector<std::string>& components);

// The tree of a registry file, or what is wrong with the text.
Result<Key> parse(std::string_view text);
std::string serialize(const Key& root);

}  // namespace velnor::registry
