#include "base/cp437.h"

#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One conversion by the C library's iconv; false when iconv refuses it (a
// character the target set lacks, a malformed input).
bool Iconv(const char *to, const char *from, const std::string &in, std::string &out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  std::string buf(in.size() * 4 + 16, '\0');
  char *src = const_cast<char *>(in.data());
  std::size_t src_left = in.size();
  char *dst = buf.data();
  std::size_t dst_left = buf.size();
  bool ok =
      iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1) && src_left == 0;
  iconv_close(cd);
  out.assign(buf.data(), buf.size() - dst_left);
  return ok;
}

std::string Utf32(std::uint32_t cp) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[static_cast<std::size_t>(i)] = static_cast<char>((cp >> (8 * i)) & 0xFF);
  return s;
}

// The table is glibc's CP437, byte for byte, both ways: every byte to its
// character and to the UTF-8 the caller's terminal gets, and every character
// of the Basic Multilingual Plane (and beyond) back to its byte or to none.
TEST(Cp437Test, TableIsTheCLibrarysCodePage437) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all += static_cast<char>(b);
  std::string utf32, utf8;
  ASSERT_TRUE(Iconv("UTF-32LE", "CP437", all, utf32)) << "iconv has no CP437 (glibc's gconv)";
  ASSERT_EQ(utf32.size(), 256u * 4);
  for (int b = 0; b < 256; ++b) {
    std::uint32_t cp = 0;
    for (int i = 3; i >= 0; --i)
      cp = (cp << 8) | static_cast<unsigned char>(utf32[static_cast<std::size_t>(b * 4 + i)]);
    EXPECT_EQ(kCp437Unicode[b], cp) << "byte " << b;
  }
  ASSERT_TRUE(Iconv("UTF-8", "CP437", all, utf8));
  EXPECT_EQ(Cp437AsUtf8(all), utf8);

  std::vector<std::uint32_t> points;
  for (std::uint32_t cp = 0; cp < 0x10000; ++cp)
    if (cp < 0xD800 || cp > 0xDFFF)
      points.push_back(cp);
  for (std::uint32_t cp : {0x1F600u, 0x10FFFFu})
    points.push_back(cp);
  for (std::uint32_t cp : points) {
    std::string byte;
    int want = Iconv("CP437", "UTF-32LE", Utf32(cp), byte) && byte.size() == 1
                   ? static_cast<unsigned char>(byte[0])
                   : -1;
    ASSERT_EQ(Cp437FromUnicode(cp), want) << "U+" << std::hex << cp;
  }
}

// The UTF-8 reader takes exactly the sequences that iconv takes as one
// character, and the code point it gives is iconv's.
TEST(Cp437Test, Utf8SequencesAsIconvReadsThem) {
  const std::vector<std::string> cases = {
      "A",
      "\xC3\xBC",         // u with diaeresis
      "\xE2\x95\x94",     // double top left corner
      "\xF0\x9F\x98\x80", // an emoji
      "\xF4\x8F\xBF\xBF", // U+10FFFF
      "\xEF\xBF\xBF",     // U+FFFF
      "\xC0\x80",         // overlong NUL
      "\xC1\xBF",         // overlong
      "\xE0\x9F\xBF",     // overlong three bytes
      "\xF0\x8F\xBF\xBF", // overlong four bytes
      "\xED\xA0\x80",     // a surrogate
      "\xF4\x90\x80\x80", // above U+10FFFF
      "\xF5\x80\x80\x80", // no lead byte
      "\x80",             // a continuation byte alone
      "\xC3\x41",         // a lead byte and no continuation
      "\xE2\x95",         // cut short
  };
  for (const std::string &s : cases) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(s.data());
    std::size_t len = Utf8SequenceLength(p[0]);
    bool whole = len != 0 && len == s.size();
    for (std::size_t i = 1; whole && i < len; ++i)
      whole = Utf8Continues(p[0], i, p[i]);
    std::string utf32;
    bool iconv_ok = Iconv("UTF-32LE", "UTF-8", s, utf32) && utf32.size() == 4;
    EXPECT_EQ(whole, iconv_ok) << "sequence of " << s.size() << " bytes from " << int(p[0]);
    if (whole && iconv_ok) {
      EXPECT_EQ(Utf32(Utf8CodePoint(p, len)), utf32);
    }
  }
}

} // namespace
