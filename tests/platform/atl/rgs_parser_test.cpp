// The .rgs parser: the tree it builds, replacement, and the scripts it
// refuses with a line number.
#include "platform/atl/rgs_parser.h"

#include <gtest/gtest.h>

namespace {

using velnor::atl::ParseRgs;
using velnor::atl::RgsKey;
using velnor::atl::RgsReplacements;
using velnor::atl::RgsRoot;

// Has a plain ProgID key plus a NoRemove CLSID key holding a ForceRemove class key, whose
// InprocServer32 child carries %MODULE% and a named value.
const char kServerScript[] = R"(HKCR
{
	Test.Server.1 = s 'Test Server Class'
	{
		CLSID = s '{6A3C1B2E-0F4D-4C7A-9E51-2B8D7F60A104}'
	}
	NoRemove CLSID
	{
		ForceRemove {6A3C1B2E-0F4D-4C7A-9E51-2B8D7F60A104} = s 'Test Server Class'
		{
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Free'
			}
		}
	}
}
)";

TEST(RgsParserTest, ServerScript_BuildsTheTree) {
  // The replacement text holds a quote and braces, to show it is not reparsed as script.
  RgsReplacements replacements{{"MODULE", "/opt/it's {here}/libx.so"}};
  auto parsed = ParseRgs(kServerScript, replacements);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  const std::vector<RgsRoot>& roots = parsed.value();
  ASSERT_EQ(roots.size(), 1u);
  // The root holds the two top-level keys in script order.
  ASSERT_EQ(roots[0].keys.size(), 2u);

  const RgsKey& prog_id = roots[0].keys[0];
  EXPECT_EQ(prog_id.name, "Test.Server.1");
  EXPECT_EQ(prog_id.mode, RgsKey::Mode::kPlain);
  EXPECT_TRUE(prog_id.has_default);
  EXPECT_EQ(prog_id.default_value.text, "Test Server Class");
  ASSERT_EQ(prog_id.children.size(), 1u);
  EXPECT_EQ(prog_id.children[0].default_value.text, "{6A3C1B2E-0F4D-4C7A-9E51-2B8D7F60A104}");

  const RgsKey& clsid = roots[0].keys[1];
  EXPECT_EQ(clsid.mode, RgsKey::Mode::kNoRemove);
  EXPECT_FALSE(clsid.has_default);
  ASSERT_EQ(clsid.children.size(), 1u);
  const RgsKey& server = clsid.children[0];
  EXPECT_EQ(server.mode, RgsKey::Mode::kForceRemove);
  EXPECT_EQ(server.name, "{6A3C1B2E-0F4D-4C7A-9E51-2B8D7F60A104}");
  ASSERT_EQ(server.children.size(), 1u);
  const RgsKey& inproc = server.children[0];
  // The replaced path keeps its quote and braces: it is data, not script.
  EXPECT_EQ(inproc.default_value.text, "/opt/it's {here}/libx.so");
  ASSERT_EQ(inproc.values.size(), 1u);
  EXPECT_EQ(inproc.values[0].name, "ThreadingModel");
  EXPECT_EQ(inproc.values[0].text, "Free");
}

TEST(RgsParserTest, Tokens_QuotingReplacementAndKeywordCase) {
  RgsReplacements replacements{{"name", "Value"}};
  // Exercises a lowercase root name, keywords in any case, and a quoted name with a space. A
  // doubled quote gives one quote, so 'it''s' is it's, and %% gives a literal %, so '100%% %NAME%'
  // is "100% Value". It also checks case-insensitive replacement names and DWORDs written in hex
  // or as quoted decimal.
  auto parsed = ParseRgs(
      "hkey_classes_root { noremove 'a b' { VAL 'it''s' = s '100%% %NAME%' "
      "val n = D 0x1F val m = d '42' } 'NoRemove' forceremove %name% }",
      replacements);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  const std::vector<RgsRoot>& roots = parsed.value();
  ASSERT_EQ(roots[0].keys.size(), 3u);
  const RgsKey& a = roots[0].keys[0];
  EXPECT_EQ(a.name, "a b");
  EXPECT_EQ(a.mode, RgsKey::Mode::kNoRemove);
  ASSERT_EQ(a.values.size(), 3u);
  EXPECT_EQ(a.values[0].name, "it's");
  EXPECT_EQ(a.values[0].text, "100% Value");
  EXPECT_EQ(a.values[1].type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(a.values[1].number, 0x1Fu);
  EXPECT_EQ(a.values[2].number, 42u);
  // A quoted keyword is a plain key name.
  EXPECT_EQ(roots[0].keys[1].name, "NoRemove");
  EXPECT_EQ(roots[0].keys[1].mode, RgsKey::Mode::kPlain);
  // An unquoted %name% used as a key name is replaced too.
  EXPECT_EQ(roots[0].keys[2].name, "Value");
  EXPECT_EQ(roots[0].keys[2].mode, RgsKey::Mode::kForceRemove);
}

TEST(RgsParserTest, KeyNameOf255Bytes_IsAccepted) {
  // 255 bytes is the longest key name accepted; the 256-byte case is refused below.
  EXPECT_TRUE(ParseRgs("HKCR { " + std::string(255, 'k') + " }", {}).ok());
}

TEST(RgsParserTest, EmptyScript_HasNoRoots) {
  // Whitespace alone parses as success with no roots.
  auto parsed = ParseRgs(" \n\t", {});
  EXPECT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed.value().empty());
}

TEST(RgsParserTest, BadScripts_AreRefusedWithTheLine) {
  struct Case {
    const char* script;
    const char* error_start;
  } cases[] = {
      {"HKLM { A }", "line 1: expected the root key"},
      {"HKCR A", "line 1: expected '{'"},
      {"HKCR {\n A {\n B\n", "line 3: missing '}'"},
      {"HKCR { A = s 'x }", "line 1: unterminated quoted"},
      {"HKCR { A = s unquoted }", "line 1: a string value must be quoted"},
      {"HKCR { A = q 'x' }", "line 1: unsupported value type"},
      {"HKCR { A = s }", "line 1: expected the value's data after 's'"},
      {"HKCR { A = d 'x1' }", "line 1: bad number"},
      {"HKCR { A = d 0x100000000 }", "line 1: bad number"},
      {"HKCR { A = d -1 }", "line 1: bad number"},
      {"HKCR {\n\n val X = s 'y' }", "line 3: 'val' directly under a root key"},
      {"HKCR { A { val = s 'y' } }", "line 1: expected a value name after 'val'"},
      {"HKCR { A { val X s 'y' } }", "line 1: expected '=' after the value name"},
      {"HKCR { '%UNKNOWN%' }", "line 1: unknown replacement %UNKNOWN%"},
      {"HKCR { '%MODULE' }", "line 1: unterminated '%'"},
      {"HKCR { '' }", "line 1: empty key name"},
      {"HKCR { 'A\\B' }", "line 1: key name with '\\'"},
      {"HKCR { NoRemove }", "line 1: expected a key name, found '}'"},
      {"HKCR { Delete A }", "line 1: 'Delete' is not supported"},
      {"HKCR { = }", "line 1: expected a key name"},
      {"HKCR { A } }", "line 1: expected the root key HKCR, found '}'"},
  };
  // Built as a std::string at run time; its c_str stays valid because long_name outlives the loop.
  const std::string long_name = "HKCR { " + std::string(256, 'k') + " }";
  RgsReplacements replacements{{"MODULE", "/lib/x.so"}};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({long_name.c_str(), "line 1: key name longer than 255 bytes"});
  for (const Case& c : all) {
    auto parsed = ParseRgs(c.script, replacements);
    EXPECT_FALSE(parsed.ok()) << c.script;
    // rfind with position 0 returning 0 is a prefix test, so only the start of the message is
    // fixed.
    EXPECT_EQ(parsed.message().rfind(c.error_start, 0), 0u)
        << c.script << " gave: " << parsed.message();
  }
}

// Ten thousand open keys must end in a "nested too deeply" error rather than a crash.
TEST(RgsParserTest, DeepNesting_IsRefusedNotRecursedInto) {
  std::string script = "HKCR {";
  for (int i = 0; i < 10000; ++i)
    script += " k {";
  auto parsed = ParseRgs(script, {});
  EXPECT_FALSE(parsed.ok());
  EXPECT_NE(parsed.message().find("nested too deeply"), std::string::npos) << parsed.message();
}

}  // namespace
