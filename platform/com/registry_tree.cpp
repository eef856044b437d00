/*
 * Converts between the registry tree and its line-based text form, and finds keys in the tree by
 * path. parse reads the text line by line: each key line builds its path from the root through
 * childOrNew, and the value lines after it attach to that key. serialize walks the tree depth
 * first through serializeKey, writing each key's full path followed by its values. Maps are keyed
 * by the ASCII-folded name while each node keeps the name as first written, so lookups ignore case
 * and output keeps the original case.
 */
#include "platform/com/registry_tree.h"

#include <cstdio>

#include "platform/base/hex_digit.h"
#include "platform/com/text.h"

namespace velnor::registry {
namespace {

constexpr std::string_view kSignature = "velnor-registry 1";
// The limit for each path component, enforced by splitPath: a 256-byte component makes the whole
// path invalid.
constexpr std::size_t kMaxNameBytes = 255;

// Iterating as unsigned char keeps bytes of 0x80 and above out of the control-byte test, so UTF-8
// passes unchanged; a newline byte 0x0A is written as \x0A, and a quote as \".
void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      // Four characters "\xHH" plus the terminator.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

// Reads a quoted string at line[*at]; moves *at past it.
bool readQuoted(std::string_view line, std::size_t* at, std::string* out) {
  // On any failure *at is left where it was.
  if (*at >= line.size() || line[*at] != '"')
    return false;
  out->clear();
  for (std::size_t i = *at + 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      *at = i + 1;
      return true;
    }
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    // A backslash as the last byte of the line has nothing to escape.
    if (++i >= line.size())
      return false;
    c = line[i];
    if (c == '"' || c == '\\') {
      out->push_back(c);
    } else if (c == 'x' && i + 2 < line.size() && hexDigitValue(line[i + 1]) >= 0 &&
               hexDigitValue(line[i + 2]) >= 0) {
      out->push_back(
          static_cast<char>(hexDigitValue(line[i + 1]) * 16 + hexDigitValue(line[i + 2])));
      i += 2;
    } else {
      return false;
    }
  }
  // The line ended before a closing quote.
  return false;
}

// Accepts only decimal digits, with no sign or blank, and needs at least one. The limit is checked
// after each digit, so the 64-bit total never overflows: "4294967296" fails on its last digit.
bool readNumber(std::string_view line, std::size_t* at, DWORD* value) {
  std::size_t i = *at;
  std::uint64_t result = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    result = result * 10 + static_cast<unsigned>(line[i] - '0');
    if (result > 0xFFFFFFFFu)
      return false;
    ++i;
  }
  if (i == *at)
    return false;
  *value = static_cast<DWORD>(result);
  *at = i;
  return true;
}

// Fields are separated by exactly one space; with two spaces the next reader starts on a space and
// fails.
bool readBlank(std::string_view line, std::size_t* at) {
  if (*at >= line.size() || line[*at] != ' ')
    return false;
  ++*at;
  return true;
}

// The root has an empty path and writes no line of its own. Every other key writes a key line,
// even one with no values, so empty keys survive a round trip. Children follow in folded-name
// order from the map, each after its parent.
void serializeKey(const Key& key, const std::string& path, std::string& out) {
  if (!path.empty()) {
    out += "key ";
    appendQuoted(out, path);
    out.push_back('\n');
    for (const auto& [folded, value] : key.values) {
      out += "value ";
      appendQuoted(out, value.name);
      out += ' ' + std::to_string(value.type) + ' ';
      appendQuoted(out, value.data);
      out.push_back('\n');
    }
  }
  for (const auto& [folded, child] : key.keys)
    serializeKey(*child, path.empty() ? child->name : path + "\\" + child->name, out);
}

}  // namespace

Key* Key::child(std::string_view child_name) const {
  auto it = keys.find(com::foldCase(child_name));
  return it == keys.end() ? nullptr : it->second.get();
}

// operator[] inserts an empty slot for a new name, which is then filled. A later call with
// different case reuses the node and keeps the first spelling.
Key* Key::childOrNew(std::string_view child_name, bool* created) {
  auto& slot = keys[com::foldCase(child_name)];
  *created = slot == nullptr;
  if (!slot) {
    slot = std::make_unique<Key>();
    slot->name = std::string(child_name);
  }
  return slot.get();
}

// "a\\b" gives {a, b}; "a\\\\b", a leading or trailing backslash, or a 256-byte component returns
// false, possibly leaving components partly filled.
bool splitPath(std::string_view path, std::vector<std::string>* components) {
  components->clear();
  if (path.empty())
    return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part.size() > kMaxNameBytes)
      return false;
    components->emplace_back(part);
    if (end == std::string_view::npos)
      return true;
    start = end + 1;
  }
}

// With no components, the root itself is returned.
Key* find(Key& root, const std::vector<std::string>& components) {
  Key* key = &root;
  for (const auto& part : components) {
    key = key->child(part);
    if (key == nullptr)
      return nullptr;
  }
  return key;
}

Result<Key> parse(std::string_view text) {
  Key result;
  Key* current = nullptr;
  bool ended = false;
  std::size_t line_number = 0;
  std::size_t start = 0;
  // Captures line_number by reference, so the message names the line being read.
  auto fail = [&](const char* what) {
    return velnor::fail("line " + std::to_string(line_number) + ": " + what);
  };
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    // Anything after "end" fails, even an empty line, as in "end\n\n".
    if (ended)
      return fail("text after end");
    if (line_number == 1) {
      if (line != kSignature)
        return fail("not a registry file");
      continue;
    }
    if (line == "end") {
      ended = true;
      continue;
    }
    std::size_t at;
    // Each key line starts again from the root and creates any missing ancestors. A repeated path
    // reuses the same node, so its values merge.
    if (line.starts_with("key ")) {
      at = 4;
      std::string path;
      std::vector<std::string> components;
      if (!readQuoted(line, &at, &path) || at != line.size())
        return fail("bad key line");
      if (!splitPath(path, &components) || components.empty())
        return fail("bad key path");
      current = &result;
      bool created;
      for (const auto& part : components)
        current = current->childOrNew(part, &created);
    } else if (line.starts_with("value ")) {
      if (current == nullptr)
        return fail("value outside a key");
      at = 6;
      Value value;
      if (!readQuoted(line, &at, &value.name) || !readBlank(line, &at) ||
          !readNumber(line, &at, &value.type) || !readBlank(line, &at) ||
          !readQuoted(line, &at, &value.data) || at != line.size())
        return fail("bad value line");
      // A value name repeated in any case replaces the earlier value, including the spelling of
      // its name.
      current->values[com::foldCase(value.name)] = std::move(value);
    } else {
      return fail("unknown statement");
    }
  }
  // Empty text has no lines, so no signature.
  if (line_number == 0)
    return fail("empty file");
  if (!ended)
    return fail("file is incomplete (no end)");
  return result;
}

std::string serialize(const Key& root) {
  std::string out(kSignature);
  out.push_back('\n');
  serializeKey(root, "", out);
  out += "end\n";
  return out;
}

}  // namespace velnor::registry
