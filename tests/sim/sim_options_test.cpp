// The command line of daxo-sim.
#include "sim/sim_options.h"

#include <gtest/gtest.h>

namespace daxo {
namespace {

// Both "--name value" and "--name=value" are accepted, and numbers may be 0x-prefixed:
// "--node=0x10" gives node 16. An abort index is read as hex even without the prefix, so "1008" is
// index 0x1008 with no subindex, while "0x2100:03" is index 0x2100 with subindex 3. Node ids keep
// their command-line order.
TEST(SimOptionsTest, FullCommandLine_IsTaken) {
  const auto parsed = parseSimOptions({"--bus", "3", "--node", "5", "--node=0x10", "--store",
                                       "/tmp/s", "--version", "V36", "--silent", "--abort", "1008",
                                       "--abort", "0x2100:03", "--delay-ms=250"});
  ASSERT_TRUE(parsed) << parsed.message();
  const SimOptions& o = *parsed;
  EXPECT_EQ(o.bus, 3);
  EXPECT_EQ(o.nodes, (std::vector<std::uint8_t>{5, 16}));
  EXPECT_EQ(o.storePath, "/tmp/s");
  EXPECT_EQ(o.version, "V36");
  EXPECT_TRUE(o.silent);
  ASSERT_EQ(o.aborts.size(), 2u);
  EXPECT_EQ(o.aborts[0].index, 0x1008);
  EXPECT_FALSE(o.aborts[0].sub);
  EXPECT_EQ(o.aborts[1].index, 0x2100);
  EXPECT_EQ(o.aborts[1].sub, std::optional<std::uint8_t>(3));
  EXPECT_EQ(o.delayMs, 250);
}

// Only --bus and --node are needed; the rest default to version "1.42", not silent, no store path
// and no delay. "--help" alone parses successfully with help set, so it skips the check for
// required arguments.
TEST(SimOptionsTest, Defaults) {
  const auto o = parseSimOptions({"--node", "1", "--bus", "0"});
  ASSERT_TRUE(o) << o.message();
  EXPECT_EQ(o->version, "1.42");
  EXPECT_FALSE(o->silent);
  EXPECT_TRUE(o->storePath.empty());
  EXPECT_EQ(o->delayMs, 0);
  const auto help = parseSimOptions({"--help"});
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->help);
}

// Each case must fail, and its message must contain the reason as a substring, so rewording a
// message breaks this table. The ranges it pins: bus 0..255, node 1..127, delay at most 60000 ms,
// abort index at most 0xFFFF with subindex at most 0xFF. Trailing junk such as "5x" is refused, an
// empty value for --version or --store is refused, a repeated node is refused, and so is a stray
// word that is not an option.
TEST(SimOptionsTest, BadCommandLines_AreRefusedWithAReason) {
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"--node", "5"}, "--bus is required"},
      {{"--bus", "0"}, "at least one --node"},
      {{"--bus", "256", "--node", "5"}, "bad bus number"},
      {{"--bus", "-1", "--node", "5"}, "bad bus number"},
      {{"--bus", "x", "--node", "5"}, "bad bus number"},
      {{"--bus", "0", "--node", "0"}, "bad node id"},
      {{"--bus", "0", "--node", "128"}, "bad node id"},
      {{"--bus", "0", "--node", "5x"}, "bad node id"},
      {{"--bus", "0", "--node", "5", "--node", "5"}, "given twice"},
      {{"--bus", "0", "--node"}, "needs a value"},
      {{"--bus", "0", "--node", "5", "--version", "12345"}, "bad version"},
      {{"--bus", "0", "--node", "5", "--version", ""}, "bad version"},
      {{"--bus", "0", "--node", "5", "--abort", "10000"}, "bad object"},
      {{"--bus", "0", "--node", "5", "--abort", "1008:100"}, "bad object"},
      {{"--bus", "0", "--node", "5", "--abort", "1008:"}, "bad object"},
      {{"--bus", "0", "--node", "5", "--abort", "zz"}, "bad object"},
      {{"--bus", "0", "--node", "5", "--delay-ms", "60001"}, "bad delay"},
      {{"--bus", "0", "--node", "5", "--store", ""}, "needs a file name"},
      {{"--bus", "0", "--node", "5", "--silent=1"}, "takes no value"},
      {{"--bus", "0", "--node", "5", "--frobnicate"}, "unknown argument"},
      {{"--bus", "0", "--node", "5", "extra"}, "unknown argument"},
  };
  for (const auto& c : cases) {
    const auto o = parseSimOptions(c.args);
    EXPECT_FALSE(o) << c.reason;
    EXPECT_NE(o.message().find(c.reason), std::string::npos) << "got: " << o.message();
  }
}

// Every id 1..16 is valid on its own, so the refusal is on the count of nodes (at most 15), not on
// any one id.
TEST(SimOptionsTest, SixteenNodes_LeaveNoSlotForATool) {
  std::vector<std::string> args = {"--bus", "0"};
  for (int id = 1; id <= 16; ++id) {
    args.push_back("--node");
    args.push_back(std::to_string(id));
  }
  const auto o = parseSimOptions(args);
  EXPECT_FALSE(o);
  EXPECT_NE(o.message().find("at most 15"), std::string::npos) << o.message();
}

}  // namespace
}  // namespace daxo
