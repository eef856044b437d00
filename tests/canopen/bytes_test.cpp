// Little-endian data bytes, and the store and restore signatures built from
// them.
#include "canopen/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "canopen/daxo_objects.h"

namespace velnor::canopen {
namespace {

TEST(Bytes, ReadLowByteFirst) {
  // The bytes are read low byte first, so U16 is 0x5678 and U32 is 0xF2345678. Because the top bit
  // is set, the signed read is negative.
  const std::uint8_t bytes[4] = {0x78, 0x56, 0x34, 0xF2};
  EXPECT_EQ(getU16(bytes), 0x5678);
  EXPECT_EQ(getU32(bytes), 0xF2345678u);
  EXPECT_EQ(getI32(bytes), static_cast<std::int32_t>(0xF2345678u));
  EXPECT_LT(getI32(bytes), 0);
  const struct {
    int count;
    std::uint32_t value;
  } cases[] = {{0, 0}, {1, 0x78}, {2, 0x5678}, {3, 0x345678}, {4, 0xF2345678u}};
  for (const auto& c : cases) {
    EXPECT_EQ(getLe(bytes, c.count), c.value) << c.count << " bytes";
  }
}

// The 0xEE sentinels show that putLe writes only `count` bytes. A count of 2, for example, writes
// 04 03 and leaves bytes 2 to 4 untouched.
TEST(Bytes, WriteLowByteFirstAndOnlyTheBytesAskedFor) {
  const struct {
    int count;
    std::uint8_t expected[5];
    std::uint32_t readBack;
  } cases[] = {
      {1, {0x04, 0xEE, 0xEE, 0xEE, 0xEE}, 0x04},
      {2, {0x04, 0x03, 0xEE, 0xEE, 0xEE}, 0x0304},
      {3, {0x04, 0x03, 0x02, 0xEE, 0xEE}, 0x020304},
      {4, {0x04, 0x03, 0x02, 0x01, 0xEE}, 0x01020304},
  };
  for (const auto& c : cases) {
    std::uint8_t bytes[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    putLe(bytes, 0x01020304, c.count);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(bytes[i], c.expected[i]) << c.count << " bytes, byte " << i;
    }
    EXPECT_EQ(getLe(bytes, c.count), c.readBack);
  }
  std::uint8_t word[2] = {};
  putU16(word, 0xBEEF);
  EXPECT_EQ(word[0], 0xEF);
  EXPECT_EQ(getU16(word), 0xBEEF);
  std::uint8_t value[4] = {};
  // -5000000 is stored as its two's-complement uint32 and reads back unchanged through getI32.
  putU32(value, static_cast<std::uint32_t>(-5000000));
  EXPECT_EQ(getI32(value), -5000000);
}

// CiA 301: the signatures are the ASCII letters in transmission order, so
// "save" is 65766173h as a number.
TEST(Bytes, StoreAndRestoreSignaturesReadAsTheirLetters) {
  EXPECT_EQ(daxo_od::kSaveSignature, 0x65766173u);
  // In the same way, 'l' 'o' 'a' 'd' sent lowest byte first read back as 0x64616F6C.
  EXPECT_EQ(daxo_od::kLoadSignature, 0x64616F6Cu);
}

}  // namespace
}  // namespace velnor::canopen
