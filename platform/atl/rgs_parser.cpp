/*
 * Parses a registration script in two passes. Tokenise splits the whole text into words, quoted
 * texts, braces and '=' signs, recording each token's line and applying the %NAME% replacements to
 * each one. ParseBody, ParseKey and the value parsers then walk the token list by recursive
 * descent through pos_ and build RgsRoot, RgsKey and RgsValue trees. The first error stops
 * everything and leaves a "line N: ..." message in error_, which ParseRgs turns into a failure.
 * CaseInsensitiveLess orders the replacement map so that names match in any case.
 */
#include "platform/atl/rgs_parser.h"

#include <cctype>
#include <cstdlib>
#include <optional>

namespace velnor::atl {
namespace {

// Compares byte by byte through tolower; the cast to unsigned char keeps bytes above 127 from
// reaching tolower as negative values.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// line is where the token starts, so a quoted text spanning several lines reports its first line.
struct Token {
  enum class Kind { kWord, kQuoted, kOpen, kClose, kEquals };
  Kind kind = Kind::kWord;
  std::string text;  // after replacement
  int line = 0;
};

// Nesting deeper than this is refused rather than recursed into.
constexpr int kMaxDepth = 64;
// The registry's limit for one key name, checked here so that such a script
// writes nothing rather than failing part-way.
constexpr std::size_t kMaxKeyNameBytes = 255;

// Holds a reference to the caller's replacement map and a view of the script, so both must outlive
// the Parser; ParseRgs keeps them alive for the whole parse.
class Parser {
 public:
  Parser(std::string_view script, const RgsReplacements& replacements)
      : script_(script), replacements_(replacements) {}

  // An empty or all-blank script yields zero roots and succeeds. Each root is parsed at depth 1
  // with a null values list, so "val" directly under a root is refused.
  bool Run(std::vector<RgsRoot>* roots) {
    if (!Tokenise())
      return false;
    while (pos_ < tokens_.size()) {
      const Token& root = tokens_[pos_++];
      RgsRoot parsed;
      if (root.kind != Token::Kind::kWord ||
          !(EqualsNoCase(root.text, "HKCR") || EqualsNoCase(root.text, "HKEY_CLASSES_ROOT")))
        return Fail(root.line, "expected the root key HKCR, found '" + root.text + "'");
      parsed.key = HKEY_CLASSES_ROOT;
      if (!Expect(Token::Kind::kOpen, "'{' after the root key"))
        return false;
      if (!ParseBody(&parsed.keys, nullptr, 1))
        return false;
      roots->push_back(std::move(parsed));
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // Returns false so that callers can write "return Fail(...)"; only the latest message is kept.
  bool Fail(int line, const std::string& message) {
    error_ = "line " + std::to_string(line) + ": " + message;
    return false;
  }

  // Line for errors at the end of the input: the last token's line, or for a script with no tokens
  // the line count reached while tokenising.
  int LastLine() const { return tokens_.empty() ? line_ : tokens_.back().line; }

  // Replaces %NAME% and %% in a raw token.
  bool Substitute(std::string_view raw, int line, std::string* out) {
    // Output is not rescanned, so a '%' coming from a replacement stays literal. "a%%b" gives
    // "a%b"; "%X%y" with X mapped to "1" gives "1y"; an unknown name or a lone '%' fails.
    out->clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '%') {
        out->push_back(raw[i]);
        continue;
      }
      std::size_t end = raw.find('%', i + 1);
      if (end == std::string_view::npos)
        return Fail(line, "unterminated '%' replacement");
      std::string name(raw.substr(i + 1, end - i - 1));
      if (name.empty()) {
        out->push_back('%');
      } else {
        auto it = replacements_.find(name);
        if (it == replacements_.end())
          return Fail(line, "unknown replacement %" + name + "%");
        out->append(it->second);
      }
      // i is set to the closing '%', and the loop's ++i steps past it.
      i = end;
    }
    return true;
  }

  bool Tokenise() {
    std::size_t i = 0;
    while (i < script_.size()) {
      char c = script_[i];
      if (c == '\n') {
        ++line_;
        ++i;
        continue;
      }
      // Blanks and NUL bytes only separate tokens; only '\n' advances the line count.
      if (std::isspace(static_cast<unsigned char>(c)) || c == '\0') {
        ++i;
        continue;
      }
      Token token;
      token.line = line_;
      std::string raw;
      if (c == '\'') {
        token.kind = Token::Kind::kQuoted;
        ++i;
        bool closed = false;
        while (i < script_.size()) {
          char q = script_[i];
          if (q == '\'') {
            // A doubled quote inside quotes stays one quote: 'it''s' gives it's, and a single
            // quote closes the token.
            if (i + 1 < script_.size() && script_[i + 1] == '\'') {
              raw.push_back('\'');
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          // Newlines inside quoted text still count, so later tokens keep correct line numbers.
          if (q == '\n')
            ++line_;
          raw.push_back(q);
          ++i;
        }
        if (!closed)
          return Fail(token.line, "unterminated quoted text");
      } else {
        // An unquoted token runs to the next blank, so "{" must stand alone; "a{" is one word, and
        // quotes inside a word are kept as they are.
        while (i < script_.size() && !std::isspace(static_cast<unsigned char>(script_[i])) &&
               script_[i] != '\0')
          raw.push_back(script_[i++]);
        // The kind is decided from the raw text before replacement, so a replacement that yields
        // "{" or "=" is still a word, and a quoted '{' stays quoted text.
        if (raw == "{")
          token.kind = Token::Kind::kOpen;
        if (raw == "}")
          token.kind = Token::Kind::kClose;
        if (raw == "=")
          token.kind = Token::Kind::kEquals;
      }
      // Replacement applies to quoted tokens as well.
      if (!Substitute(raw, token.line, &token.text))
        return false;
      tokens_.push_back(std::move(token));
    }
    return true;
  }

  const Token* Peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }

  // At the end of input the error names LastLine(); otherwise it shows the token found, and the
  // token is consumed only on a match.
  bool Expect(Token::Kind kind, const char* what) {
    const Token* t = Peek();
    if (t == nullptr)
      return Fail(LastLine(), std::string("expected ") + what + " at the end");
    if (t->kind != kind)
      return Fail(t->line, std::string("expected ") + what + ", found '" + t->text + "'");
    ++pos_;
    return true;
  }

  static bool IsKeyword(const Token& t, std::string_view word) {
    return t.kind == Token::Kind::kWord && EqualsNoCase(t.text, word);
  }

  // "= <type> <data>", with the '=' already consumed.
  bool ParseTypedValue(RgsValue* value) {
    // The type must be an unquoted word, so a quoted 's' is not accepted as a type.
    const Token* type = Peek();
    if (type == nullptr)
      return Fail(LastLine(), "expected a value type at the end");
    if (type->kind != Token::Kind::kWord)
      return Fail(type->line, "expected a value type, found '" + type->text + "'");
    ++pos_;
    const Token* data = Peek();
    if (data == nullptr || (data->kind != Token::Kind::kWord && data->kind != Token::Kind::kQuoted))
      return Fail(data ? data->line : type->line,
                  "expected the value's data after '" + type->text + "'");
    ++pos_;
    if (EqualsNoCase(type->text, "s")) {
      // String data must be quoted: s 'Free' works, s Free does not.
      if (data->kind != Token::Kind::kQuoted)
        return Fail(data->line, "a string value must be quoted: '" + data->text + "'");
      value->type = REG_SZ;
      value->text = data->text;
      return true;
    }
    if (EqualsNoCase(type->text, "d")) {
      const std::string& t = data->text;
      const char* begin = t.c_str();
      char* end = nullptr;
      // "0x" alone is read as decimal, stops at 'x' and is refused. "0xFFFFFFFF" and "4294967295"
      // are accepted, "4294967296" is not; an overflow inside strtoull returns its largest value,
      // which the check below also refuses.
      bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
      // Signs are refused up front because strtoull would accept "-1" and wrap it to a huge value.
      if (t.empty() || t[0] == '-' || t[0] == '+')
        return Fail(data->line, "bad number '" + t + "'");
      unsigned long long n = std::strtoull(begin, &end, hex ? 16 : 10);
      if (end == begin || *end != '\0' || n > 0xFFFFFFFFull)
        return Fail(data->line, "bad number '" + t + "'");
      value->type = REG_DWORD;
      value->number = static_cast<DWORD>(n);
      return true;
    }
    return Fail(type->line, "unsupported value type '" + type->text + "'");
  }

  // "val <name> = <type> <data>", with "val" already consumed.
  bool ParseNamedValue(int line, std::vector<RgsValue>* values) {
    // The name may be quoted to hold blanks; an empty name ('') is refused because empty means the
    // default value.
    const Token* name = Peek();
    if (name == nullptr || (name->kind != Token::Kind::kWord && name->kind != Token::Kind::kQuoted))
      return Fail(name ? name->line : line, "expected a value name after 'val'");
    ++pos_;
    RgsValue value;
    value.name = name->text;
    if (value.name.empty())
      return Fail(name->line, "empty value name");
    if (!Expect(Token::Kind::kEquals, "'=' after the value name"))
      return false;
    if (!ParseTypedValue(&value))
      return false;
    values->push_back(std::move(value));
    return true;
  }

  // Entries up to the closing '}', with the '{' already consumed. `values`
  // is null where no "val" may stand (directly under the root).
  bool ParseBody(std::vector<RgsKey>* keys, std::vector<RgsValue>* values, int depth) {
    // Depth grows by one per nested body; past 64 parsing stops instead of recursing.
    if (depth > kMaxDepth)
      return Fail(LastLine(), "keys nested too deeply");
    for (;;) {
      const Token* t = Peek();
      if (t == nullptr)
        return Fail(LastLine(), "missing '}' at the end");
      if (t->kind == Token::Kind::kClose) {
        ++pos_;
        return true;
      }
      if (IsKeyword(*t, "val")) {
        if (values == nullptr)
          return Fail(t->line, "'val' directly under a root key");
        ++pos_;
        if (!ParseNamedValue(t->line, values))
          return false;
        continue;
      }
      RgsKey key;
      if (!ParseKey(&key, depth))
        return false;
      keys->push_back(std::move(key));
    }
  }

  // Reached only from ParseBody, which has checked that a token is there. Form: optional NoRemove
  // or ForceRemove, a name, optional "= type data", then an optional braced body; without braces
  // the key has no children or "val" values.
  bool ParseKey(RgsKey* key, int depth) {
    const Token* t = Peek();
    if (IsKeyword(*t, "NoRemove") || IsKeyword(*t, "ForceRemove")) {
      key->mode = IsKeyword(*t, "NoRemove") ? RgsKey::Mode::kNoRemove : RgsKey::Mode::kForceRemove;
      ++pos_;
      t = Peek();
      if (t == nullptr)
        return Fail(LastLine(), "expected a key name at the end");
    } else if (IsKeyword(*t, "Delete")) {
      return Fail(t->line, "'Delete' is not supported");
    }
    if (t->kind != Token::Kind::kWord && t->kind != Token::Kind::kQuoted)
      return Fail(t->line, "expected a key name, found '" + t->text + "'");
    if (t->text.empty())
      return Fail(t->line, "empty key name");
    if (t->text.size() > kMaxKeyNameBytes)
      return Fail(t->line, "key name longer than 255 bytes");
    // A backslash would let one name span several registry levels, so each name must be a single
    // key.
    if (t->text.find('\\') != std::string::npos)
      return Fail(t->line, "key name with '\\': '" + t->text + "'");
    key->name = t->text;
    ++pos_;
    const Token* next = Peek();
    if (next != nullptr && next->kind == Token::Kind::kEquals) {
      ++pos_;
      key->has_default = true;
      if (!ParseTypedValue(&key->default_value))
        return false;
      next = Peek();
    }
    if (next != nullptr && next->kind == Token::Kind::kOpen) {
      ++pos_;
      if (!ParseBody(&key->children, &key->values, depth + 1))
        return false;
    }
    return true;
  }

  // pos_ indexes tokens_ during parsing; line_ is the current line while tokenising and starts at
  // 1.
  std::string_view script_;
  const RgsReplacements& replacements_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::string error_;
};

}  // namespace

// Compares lowered bytes; on equal prefixes the shorter string sorts first ("ab" before "ABC"), so
// "Module" and "MODULE" are one map key.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb)
      return ca < cb;
  }
  return a.size() < b.size();
}

// The failure carries only a message; RunScript adds REGISTRAR_E_SYNTAX as its code.
Result<std::vector<RgsRoot>> ParseRgs(std::string_view script,
                                      const RgsReplacements& replacements) {
  std::vector<RgsRoot> parsed;
  Parser parser(script, replacements);
  if (!parser.Run(&parsed))
    return fail(parser.error());
  return parsed;
}

}  // namespace velnor::atl
