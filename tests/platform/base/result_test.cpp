// velnor::Result: a failure keeps its message and tells a status code given
// by a platform call from none at all; a value moves out whole.
#include "platform/base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

velnor::Result<std::unique_ptr<int>> made(bool good) {
  if (!good)
    return velnor::fail("nothing made");
  return std::make_unique<int>(7);
}

TEST(ResultTest, AValueMovesOutAndHasNoProblem) {
  velnor::Result<std::unique_ptr<int>> result = made(true);
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.message().empty());
  EXPECT_FALSE(result.code().has_value());
  std::unique_ptr<int> value = std::move(result).value();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 7);
}

TEST(ResultTest, AFailureTellsAStatusOfZeroOrOneFromNone) {
  struct Case {
    velnor::Result<void> result;
    std::string message;
    std::optional<std::int32_t> code;
  };
  const Case cases[] = {
      {velnor::fail("no server"), "no server", std::nullopt},
      {velnor::fail("refused", 1), "refused", 1},
      {velnor::fail("refused", 0), "refused", 0},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.result.ok()) << c.message;
    EXPECT_FALSE(static_cast<bool>(c.result)) << c.message;
    EXPECT_EQ(c.result.message(), c.message);
    EXPECT_EQ(c.result.code(), c.code) << c.message;
  }
  EXPECT_FALSE(made(false).ok());
  EXPECT_EQ(made(false).message(), "nothing made");
}

}  // namespace
