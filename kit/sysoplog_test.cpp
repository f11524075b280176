/*
 * Checks the sysop log against real files in a temporary directory. The fixture points the shared
 * DoorSession there and binds the log before each test; the tests then set up the file, call
 * SysopLog and compare the bytes left.
 */
#include "kit/sysoplog.h"

#include <gtest/gtest.h>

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
