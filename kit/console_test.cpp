#include "kit/console.h"

#include <gtest/gtest.h>

#include "kit/init.h"
#include "kit/keyboard.h"
#include "kit/line.h"
#include "kit/lineedit.h"
#include "tests/support/unit.h"

namespace {

// Takes every key the console gives until the caller is gone.
std::string TakeAll() {
  std::string out;
  const int code = RunCode([&] {
    for (;;)
      out += static_cast<char>(ConsoleWait());
  });
  EXPECT_EQ(code, -2) << "the caller is gone once the keys are taken";
  return out;
}

class ConsoleTest : public ::testing::Test {
protected:
  void SetUp() override {
    FakeReset();
    DoorInit();
  }
};

// What the console makes of terminal keys that arrive whole, and of bytes
// that only look like the start of one.
TEST_F(ConsoleTest, TerminalKeysTable) {
  const struct {
    const char *Name;
    std::string In, Out;
  } cases[] = {
      {"DEL is backspace",
       "a\x7f"
       "b",
       "a\x08"
       "b"},
      {"Ctrl-H stays backspace", "a\x08", "a\x08"},
      {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[Dx", "\x1b\x1b\x1b\x1bx"},
      {"Home and End, both forms", "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH", "\x1b\x1b\x1b\x1b\x1b"},
      {"F1 and F5", "\x1bOP\x1b[15~", "\x1b\x1b"},
      {"Ctrl+Right", "\x1b[1;5Cz", "\x1bz"},
      {"intermediate byte", "\x1b[1 q.", "\x1b."},
      {"lone Esc", "\x1b", "\x1b"},
      {"Esc and a letter", "\x1bq", "\x1bq"},
      {"Esc Esc", "\x1b\x1b[A", "\x1b\x1b"},
      {"cut short at the end", "\x1b[1;", "\x1b[1;"},
      {"ESC O without its final", "\x1bO", "\x1bO"},
      {"a byte no sequence holds", std::string("\x1b[1\x01x", 5), std::string("\x1b[1\x01x", 5)},
      {"DOS form", std::string("\0H\0;", 4), std::string("\0H\0;", 4)},
      {"DEL inside a sequence is not backspace", "\x1b[\x7f", "\x1b[\x08"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Fake.Keys = c.In;
    EXPECT_EQ(Escape(TakeAll()), Escape(c.Out));
  }
}

TEST_F(ConsoleTest, SequenceWhoseRestHasNotArrivedComesByteByByte) {
  // The ESC and [ have arrived; the A comes only when the door waits again.
  Fake.Keys = "\x1b[Ax";
  Fake.PollableKeys = 2;
  EXPECT_EQ(Escape(TakeAll()), Escape("\x1b[Ax"));
  // Once all of it is waiting, even behind a chunk's end, it is one key.
  SetUp();
  Fake.Keys = "ab\x1b[15~c";
  Fake.ChunkMax = 3;
  EXPECT_EQ(Escape(TakeAll()), Escape("ab\x1b"
                                      "c"));
}

// A network may cut a cursor key after its ESC or further on: the rest that
// comes within 50 ms belongs to it; a lone ESC is the ESC key once they are
// over, and what comes later is keys of its own.
TEST_F(ConsoleTest, TheRestOfASequenceIsWaitedForAWhile) {
  const struct {
    const char *Name;
    std::size_t Arrived; // the bytes there as the ESC is taken
    int RestMs;          // when the rest comes: -1 not within any wait
    std::string Out;
    int Waited;
  } cases[] = {
      {"cut after the ESC", 2, 5,
       "a\x1b"
       "b",
       5},
      {"cut after ESC [", 3, 5,
       "a\x1b"
       "b",
       5},
      {"cut inside its parameters", 5, 49,
       "a\x1b"
       "b",
       49},
      {"the rest too late", 2, 51, "a\x1b[1;5Bb", 50},
      {"a lone ESC", 2, -1, "a\x1b[1;5Bb", 50},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Fake.Keys = "a\x1b[1;5Bb";
    Fake.PollableKeys = c.Arrived;
    Fake.LateKeyMs = c.RestMs;
    EXPECT_EQ(Escape(TakeAll()), Escape(c.Out));
    EXPECT_EQ(Fake.WaitedMs, c.Waited);
  }
  // The pause takes a lone ESC as its key; what comes later stays.
  SetUp();
  Fake.Keys = "\x1bx";
  Fake.PollableKeys = 1;
  EXPECT_EQ(RunCode(PauseKey), -1);
  EXPECT_EQ(FakeKeysLeft(), 1u);
}

TEST_F(ConsoleTest, OverlongSequenceComesByteByByte) {
  // ESC [, parameters, the final ~: kKeySequenceMax bytes in all are one key,
  // one more are bytes.
  for (std::size_t len : {kKeySequenceMax, kKeySequenceMax + 1}) {
    SCOPED_TRACE(len);
    SetUp();
    Fake.Keys = "\x1b[" + std::string(len - 3, '1') + "~";
    ASSERT_EQ(Fake.Keys.size(), len);
    EXPECT_EQ(TakeAll(), len <= kKeySequenceMax ? "\x1b" : Fake.Keys);
  }
}

TEST_F(ConsoleTest, EndOfInputCountsOnlyOnceTheBufferIsEmpty) {
  Fake.Keys = "abc";
  std::uint8_t b = 0;
  ASSERT_TRUE(ConsolePoll(b));
  EXPECT_EQ(b, 'a');
  // The whole chunk was read at once: the keys behind it are still given.
  EXPECT_EQ(Fake.Reads, 1u);
  EXPECT_TRUE(ConsoleReady());
  EXPECT_EQ(FakeKeysLeft(), 2u);
  ASSERT_TRUE(ConsolePoll(b));
  ASSERT_TRUE(ConsolePoll(b));
  EXPECT_EQ(b, 'c');
  EXPECT_FALSE(ConsoleReady());
  EXPECT_THROW(ConsoleWait(), FakeHangUp);
}

TEST_F(ConsoleTest, ReadyLooksOnlyAtWhatHasBeenRead) {
  Fake.Keys = "xyz";
  EXPECT_FALSE(ConsoleReady()) << "nothing read yet";
  EXPECT_EQ(Fake.Reads, 0u);
  EXPECT_EQ(ConsoleWait(), 'x');
  EXPECT_TRUE(ConsoleReady());
  EXPECT_TRUE(QueueEmpty(InputQueue));
  EXPECT_EQ(ConsoleWait(), 'y');
  EXPECT_EQ(ConsoleWait(), 'z');
  EXPECT_FALSE(ConsoleReady());
  EXPECT_EQ(Fake.Reads, 1u);
}

// The line editor decides on its echo without moving keys into the queue, so
// a macro's text comes before the keys typed after the macro key however the
// keys arrived.
TEST_F(ConsoleTest, MacroTextComesBeforeTheKeysAfterIt) {
  for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::string::npos}) {
    SCOPED_TRACE(chunk);
    SetUp();
    Fake.Keys = "\x01"
                "b\x04\r";
    Fake.ChunkMax = chunk;
    Str255 line, carry;
    LineInput(line, 70, carry);
    EXPECT_EQ(line.Str(), "This is the Control-A MacrobThis is the Control-D Macro");
    EXPECT_EQ(FakeKeysLeft(), 0u);
  }
}

TEST_F(ConsoleTest, PastedLineIsOneReadAndOneWrite) {
  Fake.Keys = std::string(56, 'p') + "\r";
  Str255 line, carry;
  LineInput(line, 70, carry);
  FlushOut(); // what the door's next wait would send
  EXPECT_EQ(Fake.Reads, 1u);
  EXPECT_EQ(Fake.HandOvers, 1u);
  EXPECT_EQ(Fake.Writes, 1u);
}

TEST_F(ConsoleTest, HeldEchoIsSentOnceItPassesItsBound) {
  // Letters and backspaces never fill the line, so only the bound sends the
  // echo while the paste lasts.
  std::string pairs;
  for (int i = 0; i < 3000; ++i)
    pairs += "a\x08";
  Fake.Keys = pairs + "\r";
  Str255 line, carry;
  LineInput(line, 70, carry);
  EXPECT_EQ(line.Str(), "");
  EXPECT_EQ(Fake.Output.size(), 3000u * 4 + 2);
  // 12000 bytes of echo: handed over twice at the bound, the rest when the
  // keys end. The 6001 keys take two reads of the console's buffer: what was
  // gathered goes out in one write before the second read, the rest in one.
  EXPECT_EQ(Fake.HandOvers, 3u);
  EXPECT_EQ(Fake.Reads, 2u);
  FlushOut();
  EXPECT_EQ(Fake.Writes, 2u);
}

} // namespace

// A UTF-8 caller's keys: a whole sequence is one key, its code page 437
// byte, or nothing; a malformed sequence is dropped up to the byte that
// cannot continue it, and every key after it comes in its place.
TEST_F(ConsoleTest, Utf8KeysTable) {
  const struct {
    const char *Name;
    std::string In, Out;
  } cases[] = {
      {"letters of Gruesse",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\x81\xE1"
       "e"},
      {"a box-drawing character", "\xE2\x95\x94!", "\xC9!"},
      {"an emoji is no key",
       "a\xF0\x9F\x98\x80"
       "b",
       "ab"},
      {"a character code page 437 lacks", "\xC5\x93x", "x"},
      {"a lead byte before a letter",
       "\xC3"
       "a",
       "a"},
      {"cut short before a letter",
       "\xE2\x95"
       "z",
       "z"},
      {"a continuation byte alone", "\x80\xBFq", "q"},
      {"overlong",
       "\xC0\xAF"
       "c",
       "c"},
      {"a surrogate",
       "\xED\xA0\x80"
       "d",
       "d"},
      {"cut short at the end", "e\xE2\x95", "e"},
      {"terminal keys as before", "\x1b[A\x7f", "\x1b\x08"},
      {"a glyph of a control byte is no control", "\xE2\x98\xBA.", "."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    LineSetCharset(false, KeyCharset::Utf8);
    Fake.Keys = c.In;
    EXPECT_EQ(Escape(TakeAll()), Escape(c.Out));
  }
}

// With --keys auto a whole UTF-8 sequence is its letter and every other byte
// a code page 437 letter; the rest of a sequence is waited for a while.
TEST_F(ConsoleTest, KeysInEitherCharset) {
  const struct {
    const char *Name;
    std::string In, Out;
    std::size_t Arrived = std::string::npos;
    int RestMs = -1;
  } cases[] = {
      {"UTF-8 letters", "\xC3\xA9 \xC2\xBD\xE2\x95\x94", "\x82 \xAB\xC9"},
      {"code page 437 letters", "\x82 \xAB\xC9", "\x82 \xAB\xC9"},
      {"a box corner before a letter", "\xC9x\xDA", "\xC9x\xDA"},
      {"a lead byte that nothing continues",
       "\xC3"
       "A\xE2\x95"
       "B",
       "\xC3"
       "A\xE2\x95"
       "B"},
      {"a character code page 437 lacks", "a\xF0\x9F\x98\x80z", "az"},
      {"the rest 5 ms later", "a\xE2\x95\x94z", "a\xC9z", 2, 5},
      {"the rest too late", "a\xE2\x95\x94z", "a\xE2\x95\x94z", 2, 60},
      {"cut short at the end", "a\xC3", "a\xC3"},
      {"terminal keys as before", "\x1b[A\x7f", "\x1b\x08"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    LineSetCharset(false, KeyCharset::Auto);
    Fake.Keys = c.In;
    Fake.PollableKeys = c.Arrived;
    Fake.LateKeyMs = c.RestMs;
    EXPECT_EQ(Escape(TakeAll()), Escape(c.Out));
  }
}

// A character whose rest has not arrived is no key yet to a look that does
// not wait, and one key once the door waits; cut by the console's chunks,
// it is one key all the same.
TEST_F(ConsoleTest, Utf8CharacterWhoseRestComesLater) {
  LineSetCharset(false, KeyCharset::Utf8);
  Fake.Keys = "\xE2\x95\x90x";
  Fake.PollableKeys = 1;
  std::uint8_t b = 0;
  EXPECT_FALSE(ConsolePoll(b));
  EXPECT_TRUE(ConsoleReady());
  EXPECT_EQ(ConsoleWait(), 0xCD);
  EXPECT_EQ(ConsoleWait(), 'x');
  SetUp();
  LineSetCharset(false, KeyCharset::Utf8);
  Fake.Keys = "ab\xC3\xBC\xE2\x95\x97";
  Fake.ChunkMax = 3;
  EXPECT_EQ(Escape(TakeAll()), Escape("ab\x81\xBB"));
}

// The question of the character set, and what the terminal answers: a UTF-8
// terminal advanced one cell for the two bytes, a code page 437 one two. The
// answer is taken out of the keys typed ahead, which stay in their order.
TEST_F(ConsoleTest, AskTerminalForUtf8Table) {
  const struct {
    const char *Name;
    std::string Keys;
    bool Utf8;
    std::string Left;
  } cases[] = {
      {"UTF-8 terminal", "\x1b[7;2R", true, ""},
      {"code page 437 terminal", "\x1b[7;3R", false, ""},
      {"no answer", "", false, ""},
      {"keys around the answer", "ab\x1b[25;2Rc\x1b[A", true, "abc\x1b"},
      {"a cursor key is no answer", "\x1b[A", false, "\x1b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Fake.Keys = c.Keys;
    Fake.PollableKeys = c.Keys.size();
    EXPECT_EQ(AskTerminalForUtf8(1000), c.Utf8);
    // The question and its two cells blanked again, nothing else.
    EXPECT_EQ(Escape(Fake.Output), Escape("\r\xC3\xA9\x1b[6n\r  \r"));
    EXPECT_EQ(Escape(TakeAll()), Escape(c.Left));
  }
  // An answer that comes after the wait is taken out of the keys as well.
  SetUp();
  Fake.Keys = "\x1b[7;2Rx\x1b[7;2R";
  Fake.PollableKeys = 0; // nothing within the wait; then all of it at once
  Fake.BeforeKey[0] = [] { Fake.PollableKeys = std::string::npos; };
  EXPECT_FALSE(AskTerminalForUtf8(1000));
  EXPECT_EQ(Escape(TakeAll()), Escape("x\x1b"));
}
