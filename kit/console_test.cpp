#include "kit/console.h"

#include <gtest/gtest.h>

#include "kit/init.h"
#include "kit/keyboard.h"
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
