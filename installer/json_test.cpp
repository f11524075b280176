// JSON strings for scripts and web pages: what is escaped, and what a byte
// that is no UTF-8 becomes.
#include "installer/json.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(JsonTest, StringEscapes) {
  const struct {
    std::string Text, Json;
  } cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {"a\r\nb\tc\x03\x7F", "\"a\\r\\nb\\tc\\u0003\\u007f\""},
      {"</script>&", "\"\\u003c/script\\u003e\\u0026\""},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x95\x90",
       "\"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x95\x90\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\""},
      {"x\xFFy\xC3", "\"x\xEF\xBF\xBDy\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // a surrogate
  };
  for (const auto &c : cases)
    EXPECT_EQ(JsonString(c.Text), c.Json);
}

} // namespace
