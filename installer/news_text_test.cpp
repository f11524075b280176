// A bulletin's text file as bravinst --news --write takes it: the line ends
// and the end of the text as the door's text files have them, and every
// rule of the news editor with the line that breaks it.
#include "installer/news_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kFull(78, 'x');

std::string Lines(const std::string &line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += line + "\n";
  return out;
}

TEST(NewsTextTest, LinesAndFaults) {
  const struct {
    const char *Name;
    std::string Bytes;
    bool Utf8;
    std::vector<std::string> Lines;  // when taken
    std::vector<std::string> Faults; // when refused
  } cases[] = {
      {"LineEnds", "a\r\nb\rc\nd", false, {"a", "b", "c", "d"}, {}},
      {"LastLineEndStartsNoLine", "a\n\nb\n", false, {"a", "", "b"}, {}},
      {"Empty", "", true, {}, {}},
      {"CtrlZEndsTheText", "a\nb\x1A\x01junk", false, {"a", "b"}, {}},
      {"ByteOrderMark",
       "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
       "e",
       true,
       {"Gr\x81\xE1"
        "e"},
       {}},
      {"Cp437AsItIs", "\xC9\xCD\xBB\x81", false, {"\xC9\xCD\xBB\x81"}, {}},
      {"LastEndIsTheEnd", "one\nEND\n", false, {"one"}, {}},
      {"FifteenLinesOfSeventyEight",
       Lines(kFull, 15),
       false,
       std::vector<std::string>(15, kFull),
       {}},
      {"Sixteen",
       "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n",
       false,
       {},
       {"line 16: a bulletin holds at most 15 lines, and this text has 16"}},
      {"EveryFaultWithItsLine",
       "ok\n\t\nEND\n" + std::string(79, 'w') + "\n\xE2\x82\xAC and \xC3\n",
       true,
       {},
       {"line 2, column 1: a tab, which the door's news editor does not take",
        "line 3 reads END, which ends the bulletin there: callers would not see the lines "
        "after it",
        "line 4 is 79 characters long; a news line holds at most 78",
        "line 5, column 1: \"\xE2\x82\xAC\" (U+20AC) is not in code page 437, the character set "
        "of the news file",
        "line 5, column 7: byte 0xC3 is not UTF-8, as the locale says the text is"}},
      // Code page 437 holds no character for the PC's glyphs of the controls.
      {"SmileyIsNoCtrlA",
       "\xE2\x98\xBA",
       true,
       {},
       {"line 1, column 1: \"\xE2\x98\xBA\" (U+263A) is "
        "not in code page 437, the character set of "
        "the news file"}},
      {"OverlongSlash",
       "\xC0\xAF",
       true,
       {},
       {"line 1, column 1: byte 0xC0 is not UTF-8, as the locale says the text is",
        "line 1, column 2: byte 0xAF is not UTF-8, as the locale says the text is"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const NewsFileText t = ReadNewsText(c.Bytes, c.Utf8);
    EXPECT_EQ(t.Faults, c.Faults);
    if (c.Faults.empty()) {
      EXPECT_EQ(t.Lines, c.Lines);
    }
  }
}

} // namespace
