// Parser of the type-library text format described in typelib.h.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace velnor::typelib {
namespace {

// One token of a line. quoted tells a double-quoted string from a bare word. Names, numbers and
// keywords refuse quoted input, while helpstring and helpfile values demand it.
struct Word {
  std::string text;
  bool quoted = false;
};

// Splits a line into words; false on an unterminated string or bad escape.
bool splitWords(std::string_view line, std::vector<Word>* words) {
  // words is cleared first, so a reused vector holds only this line's tokens. Spaces, tabs and a
  // carriage return from CRLF text all separate words.
  words->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // # starts a comment only between words. Inside a quoted string, or in the middle of a bare
    // word such as a#b, it is ordinary text.
    if (c == '#')
      return true;  // comment to the end of the line
    Word word;
    if (c == '"') {
      word.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (i >= line.size() || (line[i] != '"' && line[i] != '\\'))
            return false;
          c = line[i++];
        }
        word.text.push_back(c);
      }
      if (!closed)
        return false;
      // A closing quote must be followed by whitespace or the end of the line, so "a"b is rejected
      // instead of being split into two words.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        // A quote inside a bare word, as in ab"c, is refused for the same reason.
        if (line[i] == '"')
          return false;
        word.text.push_back(line[i++]);
      }
    }
    words->push_back(std::move(word));
  }
  return true;
}

// Reads an unquoted decimal or 0x-prefixed hex number. It fails on a bad digit or a value above
// max, and value is left untouched on failure.
bool parseNumber(const Word& word, std::uint64_t max, std::uint64_t* value) {
  if (word.quoted || word.text.empty())
    return false;
  std::string_view text = word.text;
  unsigned base = 10;
  // Because of the size test, a bare 0x is read as decimal and fails on the x, while 0x1F gives
  // 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t result = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    if (digit >= base)
      return false;
    result = result * base + digit;
    // The value is checked after every digit. Every caller passes a max of at most 0xFFFFFFFF, so
    // result*16+15 cannot wrap uint64. With max 0xFFFF, 65536 fails on its last digit, since
    // 6553*10+6 exceeds it.
    if (result > max)
      return false;
  }
  *value = result;
  return true;
}

// Letters, digits, _, * and . are allowed, so a word like IFoo* or a.b passes as a single name.
bool isName(const Word& word) {
  if (word.quoted || word.text.empty())
    return false;
  for (char c : word.text)
    if (!(c == '_' || c == '*' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
          (c >= 'A' && c <= 'Z')))
      return false;
  return true;
}

// The spelling must match exactly. [in, out] with a space splits into two words and fails, and
// [out,in] is refused.
bool parseDirection(const std::string& text, Direction* direction) {
  if (text == "[in]")
    *direction = Direction::kIn;
  else if (text == "[out]")
    *direction = Direction::kOut;
  else if (text == "[in,out]")
    *direction = Direction::kInOut;
  else if (text == "[]")
    *direction = Direction::kNone;
  else
    return false;
  return true;
}

// Parses in one pass. library_ accumulates the result, and current_ routes lines into the type
// body that is open between its interface or record line and its end. message_ carries the reason
// out of the bool helpers so that run can prefix the line number.
class Parser {
 public:
  // line_ advances before each line is parsed, so failures report 1-based numbers. A final newline
  // yields one more empty line. After the loop, the whole-text rules are checked in order:
  // signature, closed body, library name, uuid, version.
  Result<Library> run(std::string_view text) {
    std::size_t start = 0;
    // The <= lets a text without a trailing newline still process its last line. An empty text
    // runs once on an empty line, so the missing signature is reported.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos)
        end = text.size();
      ++line_;
      if (!splitWords(text.substr(start, end - start), &words_))
        return lineFailure("bad quoting");
      if (!words_.empty() && !statement())
        return lineFailure(message_);
      start = end + 1;
    }
    if (!signed_)
      return lineFailure("not a type library (no signature)");
    if (current_ != nullptr)
      return lineFailure("missing end of " + current_->name);
    if (library_.name.empty())
      return lineFailure("no library statement");
    if (!has_uuid_)
      return lineFailure("library has no uuid");
    if (!has_version_)
      return lineFailure("library has no version");
    return std::move(library_);
  }

 private:
  // Failures found after the loop carry the number of the last line.
  Failure lineFailure(const std::string& what) const {
    return fail("line " + std::to_string(line_) + ": " + what);
  }
  // Stores the reason and returns false, so a check can report in one return statement.
  bool bad(std::string what) {
    message_ = std::move(what);
    return false;
  }
  // Precondition: words_ is not empty. run calls statement only for non-empty lines.
  bool count(std::size_t n) {
    return words_.size() == n ? true : bad("wrong number of words for " + words_[0].text);
  }
  // The word must be unquoted and accepted by velnorGuidFromString.
  bool guid(const Word& word, GUID* out) {
    return !word.quoted && velnorGuidFromString(word.text.c_str(), out) ? true : bad("bad uuid");
  }
  bool string(const Word& word, std::string* out) {
    if (!word.quoted)
      return bad("expected a quoted string");
    *out = word.text;
    return true;
  }

  // Order is enforced here. The first non-empty line must be velnor-typelib 1, then a library
  // line, then library headers, then types. While a body is open, every line goes to it, so
  // library headers there are unknown statements.
  bool statement() {
    const std::string& head = words_[0].text;
    if (words_[0].quoted)
      return bad("statement expected");
    if (!signed_) {
      if (head != "velnor-typelib" || words_.size() != 2 || words_[1].text != "1")
        return bad("not a type library (no signature)");
      signed_ = true;
      return true;
    }
    if (current_ != nullptr)
      return current_->kind == Type::Kind::kInterface ? interfaceLine() : recordLine();
    // Interface and record lines are dispatched before the library check, which is why beginType
    // repeats that check.
    if (head == "interface" || head == "record")
      return beginType();
    if (library_.name.empty()) {
      if (head != "library")
        return bad("library statement expected");
      if (!count(2))
        return false;
      if (!isName(words_[1]))
        return bad("bad library name");
      library_.name = words_[1].text;
      return true;
    }
    // Once any type exists, library headers are refused, even after that type's end.
    if (!library_.types.empty())
      return bad(head + " after the first interface or record");
    // Repeating a header overwrites its earlier value. Only importlib accumulates.
    std::uint64_t n;
    if (head == "uuid") {
      if (!count(2) || !guid(words_[1], &library_.libid))
        return false;
      has_uuid_ = true;
    } else if (head == "version") {
      if (!count(2))
        return false;
      const std::string& v = words_[1].text;
      std::size_t dot = v.find('.');
      std::uint64_t major, minor;
      // The version is major.minor, each part decimal or hex and at most 0xFFFF. 1.0 gives 1 and
      // 0. The inputs 1, 1. and .5 fail on the missing dot or an empty part.
      if (words_[1].quoted || dot == std::string::npos ||
          !parseNumber(Word{v.substr(0, dot)}, 0xFFFF, &major) ||
          !parseNumber(Word{v.substr(dot + 1)}, 0xFFFF, &minor))
        return bad("bad version");
      library_.major = static_cast<WORD>(major);
      library_.minor = static_cast<WORD>(minor);
      has_version_ = true;
    } else if (head == "lcid") {
      if (!count(2) || !parseNumber(words_[1], 0xFFFFFFFF, &n))
        return bad("bad lcid");
      library_.lcid = static_cast<LCID>(n);
    } else if (head == "flags") {
      if (!count(2) || !parseNumber(words_[1], 0xFFFF, &n))
        return bad("bad flags");
      library_.flags = static_cast<WORD>(n);
    } else if (head == "syskind") {
      if (!count(2))
        return false;
      if (words_[1].text == "win32")
        library_.syskind = SYS_WIN32;
      else if (words_[1].text == "win64")
        library_.syskind = SYS_WIN64;
      else
        return bad("bad syskind");
    } else if (head == "helpstring") {
      return count(2) && string(words_[1], &library_.help);
    } else if (head == "helpfile") {
      return count(2) && string(words_[1], &library_.help_file);
    } else if (head == "importlib") {
      if (!count(2) || words_[1].quoted)
        return bad("bad importlib");
      library_.imports.push_back(words_[1].text);
    } else {
      return bad("unknown statement " + head);
    }
    return true;
  }

  // Appends the new Type and points current_ at it. No other type is appended while current_ is
  // set, so this pointer into the vector stays valid until end clears it.
  bool beginType() {
    if (library_.name.empty())
      return bad("library statement expected");
    Type type;
    std::uint64_t n;
    if (words_[0].text == "interface") {
      // An interface needs exactly name : base, as in interface IFoo : IUnknown. A record needs
      // name size bytes, with bytes up to 0xFFFFFFFF.
      if (words_.size() != 4 || words_[2].text != ":" || !isName(words_[1]) || !isName(words_[3]))
        return bad("expected: interface <name> : <base>");
      type.kind = Type::Kind::kInterface;
      type.base = words_[3].text;
    } else {
      if (words_.size() != 4 || !isName(words_[1]) || words_[2].text != "size" ||
          !parseNumber(words_[3], 0xFFFFFFFF, &n))
        return bad("expected: record <name> size <bytes>");
      type.kind = Type::Kind::kRecord;
      type.size = static_cast<unsigned>(n);
    }
    type.name = words_[1].text;
    // find searches all types, so a name must be unique across interfaces and records together.
    if (library_.find(type.name) != nullptr)
      return bad("duplicate type " + type.name);
    library_.types.push_back(std::move(type));
    current_ = &library_.types.back();
    // Reset for each type, so every interface must show its own uuid line.
    has_type_uuid_ = false;
    return true;
  }

  // kNotCommon tells the interface and record handlers to go on to their own statements.
  enum class Outcome { kDone, kFailed, kNotCommon };

  // Statements that interfaces and records share.
  Outcome commonTypeLine() {
    const std::string& head = words_[0].text;
    auto done = [](bool ok) { return ok ? Outcome::kDone : Outcome::kFailed; };
    if (head == "end") {
      if (!count(1))
        return Outcome::kFailed;
      // A record may end without a uuid; an interface may not.
      if (current_->kind == Type::Kind::kInterface && !has_type_uuid_)
        return done(bad("interface " + current_->name + " has no uuid"));
      current_ = nullptr;
      return Outcome::kDone;
    }
    if (head == "uuid") {
      if (has_type_uuid_)
        return done(bad("second uuid"));
      has_type_uuid_ = true;
      return done(count(2) && guid(words_[1], &current_->guid));
    }
    if (head == "helpstring")
      return done(count(2) && string(words_[1], &current_->help));
    return Outcome::kNotCommon;
  }

  bool interfaceLine() {
    Outcome outcome = commonTypeLine();
    if (outcome != Outcome::kNotCommon)
      return outcome == Outcome::kDone;
    const std::string& head = words_[0].text;
    std::uint64_t n;
    if (head == "flags") {
      if (!count(2) || !parseNumber(words_[1], 0xFFFFFFFF, &n))
        return bad("bad flags");
      current_->flags = static_cast<unsigned>(n);
      return true;
    }
    if (head == "method")
      return methodLine();
    // Each param attaches to the most recent method line. Names need only be unique within that
    // method.
    if (head == "param") {
      if (current_->methods.empty())
        return bad("param before any method");
      if (words_.size() != 4)
        return bad("expected: param <direction> <type> <name>");
      Param param;
      if (!parseDirection(words_[1].text, &param.direction) || words_[1].quoted)
        return bad("bad direction " + words_[1].text);
      if (!isName(words_[2]) || !isName(words_[3]))
        return bad("bad parameter type or name");
      param.type = words_[2].text;
      param.name = words_[3].text;
      auto& params = current_->methods.back().params;
      for (const auto& other : params)
        if (other.name == param.name)
          return bad("duplicate parameter " + param.name);
      params.push_back(std::move(param));
      return true;
    }
    return bad("unknown statement " + head + " in interface");
  }

  bool methodLine() {
    std::uint64_t n;
    // Layout is method <slot> <name> followed by option pairs. The slot fits 0xFFFF, and id is
    // required exactly once. If returns or helpstring repeat, the last one is kept.
    if (words_.size() < 3 || !parseNumber(words_[1], 0xFFFF, &n) || !isName(words_[2]))
      return bad("expected: method <slot> <name> id <n> ...");
    Method method;
    method.slot = static_cast<unsigned>(n);
    method.name = words_[2].text;
    bool has_id = false;
    for (std::size_t i = 3; i < words_.size(); i += 2) {
      // An option left without a value fails here, as in method 3 Foo id.
      if (i + 1 >= words_.size() || words_[i].quoted)
        return bad("method options come in pairs");
      const std::string& option = words_[i].text;
      const Word& value = words_[i + 1];
      if (option == "id") {
        if (has_id || !parseNumber(value, 0xFFFFFFFF, &n))
          return bad("bad member id");
        // The number is narrowed to 32 bits first, so an id written as 0x80010000 keeps its bit
        // pattern in the member id.
        method.id = static_cast<MEMBERID>(static_cast<std::uint32_t>(n));
        has_id = true;
      } else if (option == "returns") {
        if (!isName(value))
          return bad("bad return type");
        method.return_type = value.text;
      } else if (option == "helpstring") {
        if (!string(value, &method.help))
          return false;
      } else {
        return bad("unknown method option " + option);
      }
    }
    if (!has_id)
      return bad("method " + method.name + " has no id");
    // Both the name and the slot must be new within the interface.
    for (const auto& other : current_->methods)
      if (other.name == method.name || other.slot == method.slot)
        return bad("duplicate method name or slot " + method.name);
    current_->methods.push_back(std::move(method));
    return true;
  }

  bool recordLine() {
    Outcome outcome = commonTypeLine();
    if (outcome != Outcome::kNotCommon)
      return outcome == Outcome::kDone;
    // Inside a record, only end, uuid, helpstring and field are known.
    if (words_[0].text != "field")
      return bad("unknown statement " + words_[0].text + " in record");
    if (words_.size() != 3 || !isName(words_[1]) || !isName(words_[2]))
      return bad("expected: field <type> <name>");
    for (const auto& other : current_->fields)
      if (other.name == words_[2].text)
        return bad("duplicate field " + words_[2].text);
    current_->fields.push_back(Field{words_[2].text, words_[1].text});
    return true;
  }

  std::vector<Word> words_;
  std::size_t line_ = 0;
  std::string message_;
  // Until the signature line is seen, every non-empty line is checked against it.
  bool signed_ = false;
  bool has_uuid_ = false;
  bool has_version_ = false;
  bool has_type_uuid_ = false;
  Library library_;
  // Null outside a body. run fails if it is still set when the text ends.
  Type* current_ = nullptr;
};

}  // namespace

// Linear search by exact name. Returns the first match or null.
const Type* Library::find(std::string_view type_name) const {
  for (const auto& type : types)
    if (type.name == type_name)
      return &type;
  return nullptr;
}

// A fresh Parser is used for each call, so no state carries over between parses.
Result<Library> parse(std::string_view text) {
  return Parser().run(text);
}

}  // namespace velnor::typelib
