#include "kit/sysoplog.h"

#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "kit/files.h"
#include "kit/session.h"
#include "tests/support/unit.h"

namespace {

class SysopLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    FakeReset();
    DoorSession.GFilesDir = dir_.Path() + "/";
    DoorSession.SysopLogPath = dir_.Path() + "/TODAY.LOG";
    // Comes after the two paths are set, since binding reads both.
    SysopLogBind("TODAY.LOG");
  }
  TempDir dir_;
};

TEST_F(SysopLogTest, WhoIsLogged) {
  struct {
    bool Sysop, Remote, Logged;
  } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}, {false, true, true}};
  for (const auto &c : cases) {
    // Rewritten for each case, so no earlier case's line carries over.
    dir_.Write("TODAY.LOG", "old\r\n");
    DoorSession.IsSysop = c.Sysop;
    DoorSession.IsRemote = c.Remote;
    SysopLog("Wrote News..");
    EXPECT_EQ(dir_.Read("TODAY.LOG"), c.Logged ? "old\r\nWrote News..\r\n" : "old\r\n")
        << c.Sysop << c.Remote;
  }
}

TEST_F(SysopLogTest, NeverCreatesTheLog) {
  SysopLog("x");
  EXPECT_FALSE(dir_.Exists("TODAY.LOG"));
  DoorSession.SysopLogPath = "";
  SysopLog("x");
  EXPECT_TRUE(Fake.Output.empty());
}

TEST_F(SysopLogTest, CtrlZInTheLastBytesIsCut) {
  struct {
    std::string Before, After;
  } cases[] = {
      {"abc\x1A", "abc"},
      {"abc\x1Axyz\x1A", "abc"},
      {std::string(200, 'a') + "\x1A", std::string(200, 'a')},
      // A Ctrl-Z further back than 128 bytes stays.
      {"a\x1A" + std::string(130, 'b'), "a\x1A" + std::string(130, 'b')},
      {"", ""},
  };
  for (const auto &c : cases) {
    dir_.Write("TODAY.LOG", c.Before);
    SysopLog("L");
    EXPECT_EQ(Escape(dir_.Read("TODAY.LOG")), Escape(c.After + "L\r\n"));
  }
}

// The log stays open for the call, yet each line lands in the file that the
// log's name leads to when it is written: the board may rotate or remove it
// between two lines, or another node may end it with a Ctrl-Z.
TEST_F(SysopLogTest, EachLineGoesToTheLogTheNameNowNames) {
  dir_.Write("TODAY.LOG", "a\r\n");
  SysopLog("first");
  ASSERT_EQ(rename(dir_.File("TODAY.LOG").c_str(), dir_.File("YESTERDAY.LOG").c_str()), 0);
  dir_.Write("TODAY.LOG", "");
  SysopLog("second");
  EXPECT_EQ(dir_.Read("YESTERDAY.LOG"), "a\r\nfirst\r\n");
  EXPECT_EQ(dir_.Read("TODAY.LOG"), "second\r\n");

  // Another writer appends and ends with a Ctrl-Z: cut as at any open.
  {
    TextFile other;
    ASSERT_TRUE(TextOpenAppend(other, dir_.File("TODAY.LOG")).Ok());
    ASSERT_TRUE(TextAppend(other, "node 2\r\n\x1A").Ok());
  }
  SysopLog("third");
  EXPECT_EQ(dir_.Read("TODAY.LOG"), "second\r\nnode 2\r\nthird\r\n");

  ASSERT_EQ(unlink(dir_.File("TODAY.LOG").c_str()), 0);
  SysopLog("gone");
  EXPECT_FALSE(dir_.Exists("TODAY.LOG")) << "a removed log is not made anew";
}

TEST_F(SysopLogTest, GFilesWithoutTrailingSlashStillFindsTheLog) {
  DoorSession.GFilesDir = dir_.Path();
  // With no slash, /tmp/x gives /tmp/xTODAY.LOG, which names no file; that ENOENT sends OpenLog to
  // /tmp/x/TODAY.LOG.
  DoorSession.SysopLogPath = dir_.Path() + "TODAY.LOG";
  SysopLogBind("TODAY.LOG");
  // Created after the bind, as each SysopLog call opens the log afresh.
  dir_.Write("TODAY.LOG", "");
  SysopLog("found");
  EXPECT_EQ(dir_.Read("TODAY.LOG"), "found\r\n");
}

} // namespace
