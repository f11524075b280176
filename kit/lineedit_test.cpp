#include "kit/lineedit.h"

#include <gtest/gtest.h>

#include "kit/init.h"
#include "tests/support/unit.h"

namespace {

struct Result {
  std::string Line, Carry, Output;
  std::size_t KeysLeft;
};

Result Edit(std::string entry, std::uint8_t maxlen, std::string keys) {
  FakeReset();
  DoorInit();
  Fake.Keys = std::move(keys);
  Str255 line = entry;
  Str255 carry = "stale";
  LineInput(line, maxlen, carry);
  return {line.Str(), carry.Str(), Fake.Output, FakeKeysLeft()};
}

std::string Rub(std::size_t n) { return std::string(n, '\x08') + std::string(n, ' ') + "\r\n"; }

TEST(LineInputTest, ExamplesAtWidthTen) {
  struct {
    const char *Typed;
    const char *Line;
    const char *Carry;
    std::string After; // what is written after the echo of the keys
  } cases[] = {
      {"hello\r", "hello", "", "\r\n"},           {"hello world", "hello", "world", Rub(5)},
      {"abcdefghijk", "abcdefghij", "k", Rub(1)}, {"abcdefghij ", "abcdefghij", "", Rub(0)},
      {"ab  cdefghi", "ab ", "cdefghi", Rub(7)},  {" abcdefghij", "", "abcdefghij", Rub(10)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Typed);
    std::string typed = c.Typed;
    Result r = Edit("", 10, typed + "#");
    EXPECT_EQ(r.Line, c.Line);
    EXPECT_EQ(r.Carry, c.Carry);
    std::string echo = typed.back() == '\r' ? typed.substr(0, typed.size() - 1) : typed;
    EXPECT_EQ(Escape(r.Output), Escape(echo + c.After));
    EXPECT_EQ(r.KeysLeft, 1u) << "the wrap must not wait for another key";
  }
}

TEST(LineInputTest, EnterOnAnEmptyLine) {
  Result r = Edit("", 70, "\r");
  EXPECT_EQ(r.Line, "");
  EXPECT_EQ(r.Carry, "");
  EXPECT_EQ(r.Output, "\r\n");
}

TEST(LineInputTest, CarriedWordIsShownAndCanBeErased) {
  Result r = Edit("word", 10, "\x08\x08\x08\x08\x08\x08x\r");
  EXPECT_EQ(r.Line, "x");
  // Four rub-outs take the word away; the two after them write nothing.
  EXPECT_EQ(Escape(r.Output), Escape("word\x08 \x08\x08 \x08\x08 \x08\x08 \x08x\r\n"));
}

TEST(LineInputTest, ControlKeysAreDroppedAndHighBytesKept) {
  Result r = Edit("", 10, std::string("a\x00\x1b\t\n\xC9;\xFF\r", 9));
  EXPECT_EQ(r.Line, "a\xC9;\xFF");
  EXPECT_EQ(Escape(r.Output), Escape("a\xC9;\xFF\r\n"));
}

TEST(LineInputTest, FullLineOnEntryTakesEnterBackspaceAndWrapsOnTheNextCharacter) {
  EXPECT_EQ(Edit("0123456789", 10, "\r").Line, "0123456789");
  EXPECT_EQ(Edit("0123456789", 10, "\x08\r").Line, "012345678");
  Result r = Edit("01234 6789", 10, "Xq");
  EXPECT_EQ(r.Line, "01234");
  EXPECT_EQ(r.Carry, "6789X");
  EXPECT_EQ(r.KeysLeft, 1u);
}

TEST(LineInputTest, LongerThanWidthOnEntryWrapsWithoutReadingAKey) {
  Result r = Edit("aaaa bbbb cccc", 10, "");
  EXPECT_EQ(r.Line, "aaaa bbbb");
  EXPECT_EQ(r.Carry, "cccc");
  EXPECT_EQ(Escape(r.Output), Escape("aaaa bbbb cccc" + Rub(4)));
}

TEST(LineInputTest, WidthTwoFiftyFiveNeverWraps) {
  std::string keys(300, 'k');
  Result r = Edit("", 255, keys + "\r");
  EXPECT_EQ(r.Line, std::string(255, 'k'));
  EXPECT_EQ(r.Carry, "");
  EXPECT_EQ(r.Output, keys + "\r\n");
}

TEST(LineInputTest, MacroTextArrivesAsTypedKeys) {
  Result r = Edit("", 70, "\x01\r");
  EXPECT_EQ(r.Line, "This is the Control-A Macro");
}

TEST(LineInputTest, KeysThatArriveTogetherAreEchoedInOneWrite) {
  for (bool together : {true, false}) {
    FakeReset();
    DoorInit();
    Fake.Keys = "ab\x08"
                "c\r";
    // Apart: the console never has a second key ready, so each key's echo
    // must go out before the editor waits for the next.
    Fake.PollableKeys = together ? std::string::npos : 0;
    Str255 line = "x", carry;
    LineInput(line, 70, carry);
    FlushOut(); // what the door's next wait would send
    EXPECT_EQ(Escape(Fake.Output), Escape("xab\x08 \x08"
                                          "c\r\n"));
    // The line given goes out before the editor waits for the first key.
    EXPECT_EQ(Fake.Writes, together ? 2u : 6u);
  }
}

TEST(LineInputTest, HangUpWhileTyping) {
  FakeReset();
  DoorInit();
  Fake.Keys = "abc";
  Str255 line, carry;
  EXPECT_THROW(LineInput(line, 70, carry), FakeHangUp);
}

} // namespace
