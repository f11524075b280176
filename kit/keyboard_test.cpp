#include "kit/keyboard.h"

#include <gtest/gtest.h>

#include "kit/init.h"
#include "kit/session.h"
#include "tests/support/unit.h"

namespace {

class KeyboardTest : public ::testing::Test {
protected:
  void SetUp() override {
    FakeReset();
    DoorInit();
    DoorSession.HasAnsi = true;
    DoorSession.PauseText = "[Press Any Key]";
  }
  std::string Keys(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
      out += static_cast<char>(GetKey());
    return out;
  }
  std::string Queued() {
    std::string out;
    while (!QueueEmpty(InputQueue))
      out += static_cast<char>(QueueGet(InputQueue));
    return out;
  }
};

TEST_F(KeyboardTest, MacroKeyIsReadAsItsText) {
  Fake.Keys = "\x01";
  EXPECT_EQ(Keys(27), "This is the Control-A Macro");
  EXPECT_EQ(FakeKeysLeft(), 0u);
  Fake.Keys += "\x04\x06";
  EXPECT_EQ(Keys(2), "Th");
  EXPECT_EQ(Queued(), "is is the Control-D Macro");
  EXPECT_EQ(FakeKeysLeft(), 1u) << "the console is not read while the macro lasts";
}

TEST_F(KeyboardTest, ChoiceTable) {
  struct {
    const char *Name;
    std::string Keys;
    const char *Allowed;
    char Chosen;
    std::string Output;
    std::string LeftQueued;
  } cases[] = {
      {"lower case for capital", "xqy", "YN", 'Y', "Y\r\n", ""},
      {"Ctrl-A at yes/no chooses the n of Control", "\x01", "YN", 'N', "N\r\n", "trol-A Macro"},
      {"Ctrl-D at the sysop prompt chooses C", "\x04", "CDKW?", 'C', "C\r\n", "ontrol-D Macro"},
      {"Ctrl-F at the sysop prompt chooses C", "\x06", "CDKW?", 'C', "C\r\n", "ontrol-F Macro"},
      {"function key bytes are dropped", std::string("\0;n", 3), "YN", 'N', "N\r\n", ""},
      {"function key second byte can match", std::string("\0y", 2), "YN", 'Y', "Y\r\n", ""},
      {"question mark", "z?", "CDKW?", '?', "?\r\n", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Fake.Keys = c.Keys;
    EXPECT_EQ(AskChoice(c.Allowed), static_cast<std::uint8_t>(c.Chosen));
    EXPECT_EQ(Escape(Fake.Output), Escape(c.Output));
    EXPECT_EQ(Queued(), c.LeftQueued);
  }
}

TEST_F(KeyboardTest, MacroKeyRightBehindAnExpansionIsDropped) {
  // Two macro keys queued back to back: the first one's text, the second
  // key dropped without expansion.
  QueuePut(InputQueue, 1);
  QueuePut(InputQueue, 4);
  EXPECT_EQ(Keys(3), "Thi");
  EXPECT_EQ(Queued(), "s is the Control-A Macro");
  // A macro key queued behind the rest of a macro is expanded when taken,
  // and its text goes behind whatever is still queued.
  QueueString("ab");
  QueuePut(InputQueue, 6);
  QueuePut(InputQueue, 'z');
  EXPECT_EQ(Keys(3), "abz");
  EXPECT_EQ(Queued(), "This is the Control-F Macro");
}

TEST_F(KeyboardTest, EmptyMacroKeyHasNoEffect) {
  MacroA = "";
  Fake.Keys = "\x01q";
  EXPECT_EQ(GetKey(), 'q');
}

TEST_F(KeyboardTest, KeyPendingReadsNothing) {
  EXPECT_FALSE(KeyPending());
  Fake.Keys = "ab";
  EXPECT_FALSE(KeyPending()) << "keys not read yet";
  EXPECT_EQ(FakeKeysLeft(), 2u);
  QueueString("q");
  EXPECT_TRUE(KeyPending());
  EXPECT_EQ(GetKey(), 'q');
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_TRUE(KeyPending()) << "b came with a and waits in the console";
  EXPECT_TRUE(QueueEmpty(InputQueue));
  EXPECT_EQ(FakeKeysLeft(), 1u);
}

TEST_F(KeyboardTest, PauseShowsThePromptAndRubsItOut) {
  Fake.Keys = "k";
  PauseKey();
  std::string rub;
  for (int i = 0; i < 15; ++i)
    rub += "\x08 \x08";
  EXPECT_EQ(Escape(Fake.Output),
            Escape("\x1b[24;36H\x1b[0;0;35m\x1b[40m[Press Any Key]\x1b[0;0;37m\x1b[40m" + rub));
  EXPECT_EQ(FakeKeysLeft(), 0u);
}

TEST_F(KeyboardTest, KeyQueuedBeforeThePauseEndsItAndComesOutFirst) {
  QueueString("rest");
  Fake.Keys = "x";
  PauseKey();
  // The pause took the first queued byte after polling the console once.
  EXPECT_EQ(Queued(), "estx");
}

TEST_F(KeyboardTest, MacroAtThePauseLeavesItsTextQueued) {
  Fake.Keys = "\x01";
  PauseKey();
  EXPECT_EQ(Queued(), "his is the Control-A Macro");
}

TEST_F(KeyboardTest, HangUpAtAWait) {
  EXPECT_THROW(GetKey(), FakeHangUp);
  EXPECT_THROW(PauseKey(), FakeHangUp);
  EXPECT_THROW(AskChoice("YN"), FakeHangUp);
}

TEST(QueueTest, RingKeepsOrderAcrossTheWrapAndRefusesOverflow) {
  InputQueueRec q{};
  q.Head = q.Tail = 1020;
  for (int i = 0; i < 10; ++i)
    QueuePut(q, static_cast<std::uint8_t>(i));
  EXPECT_EQ(q.Tail, 6);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(QueueGet(q), i);
  EXPECT_TRUE(QueueEmpty(q));
  for (int i = 0; i < 1100; ++i)
    QueuePut(q, static_cast<std::uint8_t>(i & 0xFF));
  // 1023 bytes fit; the rest was refused and nothing queued was lost.
  for (int i = 0; i < 1023; ++i)
    ASSERT_EQ(QueueGet(q), i & 0xFF);
  EXPECT_TRUE(QueueEmpty(q));
}

} // namespace
