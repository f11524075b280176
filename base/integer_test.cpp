#include "base/integer.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseIntegerTest, DecimalAndHexadecimalWithinThirtyTwoBits) {
  const struct {
    const char *In;
    std::int32_t Out;
  } good[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-5", -5},
      {"0012", 12},
      {"$FF", 255},
      {"$ff", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
  };
  for (const auto &c : good) {
    std::int32_t v = 99;
    EXPECT_TRUE(ParseInteger(c.In, v)) << c.In;
    EXPECT_EQ(v, c.Out) << c.In;
  }
  for (const char *bad : {"", "+", "-", "$", "$123456789", "2147483648", "-2147483649", "1.5",
                          "12a", "1 2", "$G", "--1"}) {
    std::int32_t v = 99;
    EXPECT_FALSE(ParseInteger(bad, v)) << bad;
    EXPECT_EQ(v, 99) << bad;
  }
}

} // namespace
