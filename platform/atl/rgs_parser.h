// Parser of registration scripts (.rgs): the whole script becomes a tree
// before anything touches the registry, so a faulty script writes nothing.
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove {..} = s 'Description'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Free'
//         }
//       }
//     }
//   }
//
// Tokens are separated by white space; a token in single quotes may hold
// blanks, and '' inside it stands for one quote. A quoted token is always a
// name or value, never a keyword. Keywords (any case): NoRemove,
// ForceRemove, val, and the value types s (string) and d (32-bit number,
// decimal or 0x hex). Root keys: HKCR or HKEY_CLASSES_ROOT. In every token
// %NAME% is replaced from the replacement map (names in any case) and %% is
// one '%'; replacement happens after tokenising, so a replaced text (a file
// path with quotes or braces) can never change the script's structure.
#pragma once

#include "platform/base/result.h"
#include "platform/com/com.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::atl {

struct RgsValue {
  std::string name;  // empty: the key's default value
  DWORD type = REG_SZ;
  std::string text;  // REG_SZ
  DWORD number = 0;  // REG_DWORD
};

struct RgsKey {
  enum class Mode { kPlain, kNoRemove, kForceRemove };
  Mode mode = Mode::kPlain;
  std::string name;
  bool has_default = false;
  RgsValue default_value;
  std::vector<RgsValue> values;  // the "val" lines
  std::vector<RgsKey> children;
};

struct RgsRoot {
  HKEY key = nullptr;
  std::vector<RgsKey> keys;
};

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using RgsReplacements = std::map<std::string, std::string, CaseInsensitiveLess>;

// Parses the whole script: its roots, or a failure whose message is
// "line N: ...".
Result<std::vector<RgsRoot>> ParseRgs(std::string_view script, const RgsReplacements& replacements);

}  // namespace velnor::atl
