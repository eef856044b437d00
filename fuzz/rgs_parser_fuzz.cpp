// libFuzzer target for the registration-script parser (parse only; nothing
// is written to the registry). A parse either fails with a message naming
// the line, or gives a tree that, written back as a script, parses to the
// same tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atl/rgs_parser.h"

namespace {

using velnor::atl::RgsKey;
using velnor::atl::RgsRoot;
using velnor::atl::RgsValue;

// A token in quotes: '' for a quote, %% for a percent sign.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "''";
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out + "'";
}

std::string typed(const RgsValue& v) {
  return v.type == REG_DWORD ? "d '" + std::to_string(v.number) + "'" : "s " + quoted(v.text);
}

void writeKey(const RgsKey& key, std::string& out) {
  if (key.mode == RgsKey::Mode::kNoRemove)
    out += "NoRemove ";
  if (key.mode == RgsKey::Mode::kForceRemove)
    out += "ForceRemove ";
  out += quoted(key.name);
  if (key.has_default)
    out += " = " + typed(key.default_value);
  out += "\n{\n";
  for (const RgsValue& v : key.values)
    out += "val " + quoted(v.name) + " = " + typed(v) + "\n";
  for (const RgsKey& child : key.children)
    writeKey(child, out);
  out += "}\n";
}

std::string writeScript(const std::vector<RgsRoot>& roots) {
  std::string out;
  for (const RgsRoot& root : roots) {
    out += "HKCR\n{\n";
    for (const RgsKey& key : root.keys)
      writeKey(key, out);
    out += "}\n";
  }
  return out;
}

bool sameValue(const RgsValue& a, const RgsValue& b) {
  return a.name == b.name && a.type == b.type &&
         (a.type == REG_DWORD ? a.number == b.number : a.text == b.text);
}

bool sameKey(const RgsKey& a, const RgsKey& b) {
  if (a.mode != b.mode || a.name != b.name || a.has_default != b.has_default ||
      a.values.size() != b.values.size() || a.children.size() != b.children.size())
    return false;
  if (a.has_default && !sameValue(a.default_value, b.default_value))
    return false;
  for (std::size_t i = 0; i < a.values.size(); ++i)
    if (!sameValue(a.values[i], b.values[i]))
      return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!sameKey(a.children[i], b.children[i]))
      return false;
  return true;
}

bool sameRoots(const std::vector<RgsRoot>& a, const std::vector<RgsRoot>& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || a[i].keys.size() != b[i].keys.size())
      return false;
    for (std::size_t k = 0; k < a[i].keys.size(); ++k)
      if (!sameKey(a[i].keys[k], b[i].keys[k]))
        return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Replacement texts with quotes, braces, blanks and percent signs: they
  // must never change the structure of the script they are put into.
  const velnor::atl::RgsReplacements replacements = {
      {"MODULE", "/tmp/a b/'lib'{x}.so"},
      {"CLSID", "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {"NUM", "42"},
      {"PCT", "%MODULE%"},
      {"EMPTY", ""},
      {"BRACE", "}"}};
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  auto roots = velnor::atl::ParseRgs(script, replacements);
  if (!roots) {
    if (roots.message().rfind("line ", 0) != 0)
      std::abort();
    return 0;
  }
  const std::string again_text = writeScript(roots.value());
  auto again = velnor::atl::ParseRgs(again_text, replacements);
  if (!again || !sameRoots(roots.value(), again.value()))
    std::abort();
  return 0;
}
