/*
 * Checks DecimalToDouble against the C library's strtod, taking strtod's answer as the right one.
 * Both tests send their words through one helper that compares the two results as bit patterns
 * and, on a mismatch, reports the word with both values. The first test takes a fixed table of
 * hard cases, the second a long run of generated words.
 */
#include "base/real.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

// Comparing the raw bits tells -0 from 0, which == on doubles would count as equal.
std::uint64_t Bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// DecimalToDouble is strtod, to the bit, for every word the drop file's
// reader lets through.
::testing::AssertionResult AsStrtod(const std::string &w) {
  const double want = std::strtod(w.c_str(), nullptr), got = DecimalToDouble(w);
  if (Bits(want) == Bits(got))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << w << ": strtod " << want << " (bits " << Bits(want) << "), DecimalToDouble " << got
         << " (bits " << Bits(got) << ")";
}

TEST(DecimalToDoubleTest, RoundsAsStrtodAtTheEdges) {
  const char *words[] = {
      // what boards write, and the plain forms
      "0.00", "3600.00", "57600.00", "120.00", "-0", "-0.0e5", "+0", "000.000", ".5", "5.",
      "+.5e-3", "-12.5", "0.1", "0.3", "1e23", "8.589973e9", "123456789012345678901234567890",
      // halfway cases, ties to even
      "9007199254740993", "9007199254740995", "9007199254740992.5", "9007199254740993.0000001",
      "4503599627370496.5", "4503599627370497.5",
      "1.00000000000000011102230246251565404236316680908203125",
      "1.00000000000000011102230246251565404236316680908203124",
      "1.00000000000000011102230246251565404236316680908203126",
      // the ends of the normal and the subnormal range
      "2.2250738585072011e-308", "2.2250738585072012e-308", "2.2250738585072014e-308",
      "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
      "7.4109846876186982e-324", "1e-320", "1e-323", "1e-324", "3e-324", "1e-400", "-1e-400",
      "1.7976931348623157e308", "1.7976931348623158e308", "1.797693134862315807e308",
      "1.7976931348623159e308", "1e308", "1e309", "-1e400", "0.0000000000000000001e327",
      // long exponents and long digit runs, within the drop file's 64 characters
      "1e00000000000000000000000000000000000000000000000000000000000001",
      "1e-0000000000000000000000000000000000000000000000000000000000001",
      "5e99999999999999999999999999999999999999999999999999999999999",
      "5e-99999999999999999999999999999999999999999999999999999999999",
      "0.000000000000000000000000000000000000000000000000000000000001",
      "123456789012345678901234567890123456789012345678901234567890123",
      "999999999999999999999999999999999999999999999999999999999999e-60", "0e999", "0e-999",
      // either side of the quick path (15 digits and a power of ten to 10^22)
      "123456789012345e22", "123456789012345e-22", "1234567890123456e-22", "999999999999999e23",
      "-999999999999999e-23", "1e22", "1e-22", "9007199254740993e0"};
  for (const char *w : words)
    EXPECT_TRUE(AsStrtod(w));
}

TEST(DecimalToDoubleTest, RoundsAsStrtodForManyNumbers) {
  // The fixed seed and plain remainders give the same words on each run, so a failure can be
  // repeated.
  std::mt19937_64 rng(20270103);
  for (int n = 0; n < 200000; ++n) {
    std::string w;
    if (rng() % 4 == 0)
      w += rng() % 2 ? "-" : "+";
    // Every third word may have up to 40 digits, more than 64 bits can hold; the others stop at
    // 19.
    const int digits = 1 + static_cast<int>(rng() % (n % 3 == 0 ? 40 : 19));
    // Runs from -1 to digits. With 3 digits, 0 gives ".123" and 2 gives "12.3", while 3 is never
    // reached by the loop and so leaves no point either.
    const int point = static_cast<int>(rng() % (digits + 2)) - 1; // -1: none
    for (int i = 0; i < digits; ++i) {
      if (i == point)
        w += '.';
      w += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 3 != 0) {
      w += rng() % 2 ? "e" : "E";
      // From -350 to 349, past both ends of a double's range, so infinities, subnormals and zeros
      // can come up too. The cast comes before the subtraction, which would wrap around in
      // unsigned arithmetic.
      const long e = static_cast<long>(rng() % 700) - 350;
      w += std::to_string(e);
    }
    // Stops at the first mismatch instead of reporting up to 200000 of them.
    ASSERT_TRUE(AsStrtod(w));
  }
}

} // namespace
