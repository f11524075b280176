#include "base/integer.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// The value of the digits decides the range, in decimal and in hexadecimal
// alike, and a word of up to 32 characters may carry any number of leading
// zeros.
TEST(ParseIntegerTest, ValueOfTheDigitsWithinThirtyTwoBits) {
  const std::string zeros30(30, '0');
  const struct {
    std::string In;
    std::int32_t Out;
  } good[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-5", -5},
      {"-0", 0},
      {"0012", 12},
      {"$FF", 255},
      {"$ff", 255},
      {"-$10", -16},
      {"+$7fffffff", INT32_MAX},
      {"-$80000000", INT32_MIN},
      {"$0000000FF", 255},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {zeros30 + "12", 12},     // 32 characters
      {"-$" + zeros30, 0},      // 32 characters
      {"$" + zeros30 + "1", 1}, // 32 characters
  };
  for (const auto &c : good) {
    std::int32_t v = 99;
    EXPECT_TRUE(ParseInteger(c.In, v)) << c.In;
    EXPECT_EQ(v, c.Out) << c.In;
  }
  const std::string bad[] = {
      "",
      "+",
      "-",
      "$",
      "+$",
      "$-1",
      "1.5",
      "12a",
      "1 2",
      "$G",
      "--1",
      "0x10",
      // beyond the range
      "2147483648",
      "-2147483649",
      "$80000000",
      "$FFFFFFFF",
      "-$80000001",
      "-$FFFFFFFF",
      "$100000000",
      "99999999999999999999",
      "-$" + std::string(30, 'F'),
      // longer than 32 characters
      zeros30 + "123",
      "$" + zeros30 + "12",
  };
  for (const auto &w : bad) {
    std::int32_t v = 99;
    EXPECT_FALSE(ParseInteger(w, v)) << w;
    EXPECT_EQ(v, 99) << w;
  }
}

} // namespace
