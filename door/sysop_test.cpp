#include "door/sysop.h"

#include <gtest/gtest.h>

#include "door/messages.h"
#include "tests/support/door_fixture.h"

namespace {

class SysopTest : public DoorFixture {
protected:
  void SetUp() override { StartUp({{11, "255"}}); }
};

TEST_F(SysopTest, HelpThenContinue) {
  EXPECT_EQ(Run(SysopMode, "x?c"), -1);
  std::string want = "Sysop Mode Activated...\r\n\x1b[0;1;32m\x1b[40m[C,D,K,W,?]: ?\r\n"
                     "\x1b[0;1;33m\x1b[40m Bravik 2.2 by Tamsolt //  [Sysop Help Commands] \r\n"
                     "\r\n\x1b[0;1;37m\x1b[40m [?]  This Help \r\n"
                     " [C]  Continue without change \r\n"
                     " [D]  Delete Next User Message\r\n"
                     " [K]  Kill News\r\n"
                     " [W]  Write New News\r\n"
                     "\r\n\x1b[0;1;32m\x1b[40m[C,D,K,W,?]: C\r\nContinuing...\r\n";
  EXPECT_EQ(Escape(Fake.Output), Escape(want));
}

TEST_F(SysopTest, DeleteMessagesYesAndNo) {
  Message.Index = 9;
  EXPECT_EQ(Run(SysopMode, "dndyc"), -1);
  EXPECT_EQ(board_.Read(Gf("Message.QND")),
            MessageRecord(std::vector<std::string>(5, "No Message"), 9));
  std::string want =
      "Sysop Mode Activated...\r\n\x1b[0;1;32m\x1b[40m[C,D,K,W,?]: D\r\n"
      "\x1b[0;1;33m\x1b[40m\r\nDelete Next User Messages? \x1b[0;1;32m\x1b[40m[Y/N]: N\r\n"
      "\x1b[0;0;31;5m\x1b[40mAborted..\r\n\x1b[0;1;37m\x1b[40m\r\n"
      "[C,D,K,W,?]: D\r\n"
      "\x1b[0;1;33m\x1b[40m\r\nDelete Next User Messages? \x1b[0;1;32m\x1b[40m[Y/N]: Y\r\n"
      "[C,D,K,W,?]: C\r\nContinuing...\r\n";
  EXPECT_EQ(Escape(Fake.Output), Escape(want));
  EXPECT_EQ(Log(), "Deleted Next User Message\r\n");
}

TEST_F(SysopTest, KillThenWriteEndsTheLoop) {
  EXPECT_EQ(Run(SysopMode, "kykn"
                           "w/s\r"
                           "c"),
            -1);
  EXPECT_EQ(FakeKeysLeft(), 1u) << "W ends sysop mode";
  // One file, whichever spelling is on disk: W replaced the file K made.
  EXPECT_EQ(board_.Read(Gf("NEWS.QND")), NewsRecord("12/22/2026", {"END"}));
  EXPECT_FALSE(board_.Exists(Gf("news.qnd")));
  EXPECT_EQ(Fake.Output.find("Continuing..."), std::string::npos);
  EXPECT_EQ(Log(), "Killed the News..\r\nKilled the News..\r\nWrote News..\r\n");
}

TEST_F(SysopTest, TheSysopAtTheBoardsKeyboardIsNotLogged) {
  StartUp({{11, "255"}, {13, "1"}, {15, "0"}});
  EXPECT_EQ(Run(SysopMode, "dykyw/s\r"), -1);
  EXPECT_EQ(Log(), "");
}

} // namespace
