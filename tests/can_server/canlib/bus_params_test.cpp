// The two strings that open a CANlib bus, read without any bus.
#include "can_server/canlib/kv_bus_params.h"

#include <gtest/gtest.h>

namespace {

// Rows that give only a rate expect all five timing fields to stay 0.
struct ParamCase {
  const char* text;
  long bitrate;
  int tseg1, tseg2, sjw, noSamp, syncmode;
};

// Covers the predefined rates mapped to their codes and a rate outside that list passed through
// raw. Empty, blank and non-numeric text fall back to the same code as "125000". Two numbers give
// the first as a raw rate, six fill every field, and an overflowing rate clamps at INT_MAX.
TEST(KvParseBusParameters, Table) {
  const ParamCase cases[] = {
      {"1000000", -1, 0, 0, 0, 0, 0},
      {"500000", -2, 0, 0, 0, 0, 0},
      {"250000", -3, 0, 0, 0, 0, 0},
      {"125000", -4, 0, 0, 0, 0, 0},
      {"100000", -5, 0, 0, 0, 0, 0},
      {"62000", -6, 0, 0, 0, 0, 0},
      {"50000", -7, 0, 0, 0, 0, 0},
      {"62500", 62500, 0, 0, 0, 0, 0},  // not a predefined rate
      {"", -4, 0, 0, 0, 0, 0},
      {"   ", -4, 0, 0, 0, 0, 0},
      {"fast", -4, 0, 0, 0, 0, 0},
      {"125000 0", 125000, 0, 0, 0, 0, 0},  // two numbers: raw rate
      {"500000 4 3 1 1 0", 500000, 4, 3, 1, 1, 0},
      {"500000 4 3 1 1 0 9", 500000, 4, 3, 1, 1, 0},  // a seventh is not read
      {" 250000 ", -3, 0, 0, 0, 0, 0},                // blanks around one number
      {"250000 x 5", -3, 0, 0, 0, 0, 0},              // reading stops at the x
      {"+125000", -4, 0, 0, 0, 0, 0},
      {"99999999999999", 2147483647, 0, 0, 0, 0, 0},  // saturates, never wraps
  };
  // Every field is compared on every row, so a parser that also sets a field it should leave alone
  // fails on that row.
  for (const ParamCase& c : cases) {
    KvBusParams p = kvParseBusParameters(c.text);
    // The text is quoted only here, so a failure on "" or "   " can still be told apart.
    EXPECT_EQ(p.bitrate, c.bitrate) << '"' << c.text << '"';
    EXPECT_EQ(p.tseg1, c.tseg1) << c.text;
    EXPECT_EQ(p.tseg2, c.tseg2) << c.text;
    EXPECT_EQ(p.sjw, c.sjw) << c.text;
    EXPECT_EQ(p.noSamp, c.noSamp) << c.text;
    EXPECT_EQ(p.syncmode, c.syncmode) << c.text;
  }
}

// The integer right after the first colon is read. Leading blanks or a tab and a minus sign are
// allowed, and trailing text is ignored: "12x" gives 12 and "a:2:3" gives 2. If no digit follows
// the blanks and sign, there is no value.
TEST(KvChannelFromBusName, Table) {
  struct NameCase {
    const char* name;
    int channel;  // -999: no channel
  };
  const NameCase cases[] = {
      {"KVCANserver+:1", 1},
      {"KVCANserver+: 1", 1},
      {"KVCANserver+:\t12x", 12},
      {"KVCANserver+:-3", -3},
      {"a:2:3", 2},
      {":7", 7},
      {"KVCANserver+", -999},
      {"KVCANserver+:", -999},
      {"KVCANserver+:abc", -999},
      {"KVCANserver+:-", -999},
      {"KVCANserver+: x1", -999},
  };
  for (const NameCase& c : cases) {
    std::optional<int> channel = kvChannelFromBusName(c.name);
    if (c.channel == -999) {
      EXPECT_FALSE(channel.has_value()) << c.name;
    } else {
      // ASSERT so that *channel is never read from an empty optional; it ends the whole test at
      // the first such row.
      ASSERT_TRUE(channel.has_value()) << c.name;
      EXPECT_EQ(*channel, c.channel) << c.name;
    }
  }
}

}  // namespace
