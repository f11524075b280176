#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/pty_session.h"

namespace {

// Runs the installer on a terminal with the answers; returns its exit code.
int Install(const TempBoard &b, const std::string &answers, std::vector<std::string> env) {
  env.push_back("TERM=ansi");
  env.push_back("PATH=/usr/bin:/bin");
  PtySession s({{BRAVINST_BIN}, env, b.Path(), 80, 25});
  EXPECT_WAIT_FOR(s, "Enter full path for BBS: ");
  s.Send(answers);
  int rc = s.WaitExit();
  EXPECT_NE(s.Find("Configuring BRAVIK..."), std::string::npos) << s.Transcript();
  return rc;
}

// A caller who answers N, takes the pause and finds no news.
void Call(const TempBoard &b, const std::string &arg, std::vector<std::string> env) {
  env.push_back("TERM=ansi");
  env.push_back("PATH=/usr/bin:/bin");
  PtySession s({{BRAVIK_BIN, arg}, env, b.Path(), 80, 25});
  ASSERT_WAIT_FOR(s, "Welcome to: \x1b[0;1;32m\x1b[40mRound Trip BBS\r\n");
  ASSERT_WAIT_FOR(s, "[Y/N]: ");
  s.Send("n");
  ASSERT_WAIT_FOR(s, "[Press Any Key]");
  s.Send(" ");
  ASSERT_WAIT_FOR(s, "[C,D,K,W,?]: "); // level 254: the co-sysop gets sysop mode
  s.Send("c");
  ASSERT_WAIT_FOR(s, "[No News available] ");
  EXPECT_EQ(s.WaitExit(), 0) << s.Transcript();
  EXPECT_NE(s.Find("[You have Co-Sysop Access]"), std::string::npos) << s.Transcript();
}

TEST(RoundTrip, LinuxPathsTypedAsTheyAre) {
  TempBoard b;
  ASSERT_EQ(Install(b, b.Path() + "\r" + b.GFiles() + "\r" + b.Data() + "\r255\r254\r", {}), 0);
  Caller c;
  c.SystemName = "Round Trip BBS";
  c.SecLevel = 254;
  b.WriteChain(c);
  Call(b, b.Path(), {});
  EXPECT_EQ(b.Read(b.GFiles() + "/Message.QND").size(), 1282u);
}

TEST(RoundTrip, DosStyleAnswersFindTheLinuxDirectories) {
  TempBoard b;
  // The board lives in <dir>/bbs; the sysop answers as on DOS, in capitals.
  mkdir((b.Path() + "/bbs").c_str(), 0755);
  mkdir((b.Path() + "/bbs/gfiles").c_str(), 0755);
  std::vector<std::string> env = {"BRAVIK_DRIVE_C=" + b.Path()};
  ASSERT_EQ(Install(b, "C:\\BBS\rC:\\BBS\\GFILES\rC:\\BBS\\DATA\r255\r254\r", env), 0);
  ASSERT_EQ(b.Read(b.Path() + "/bbs/BRAVIK.QNC").size(), 774u);
  Caller c;
  c.SystemName = "Round Trip BBS";
  c.SecLevel = 254;
  c.GFilesLine = "C:\\BBS\\GFILES\\";
  c.LineEnd = "\n";
  b.Write(b.Path() + "/bbs/chain.txt", ChainText(c));
  b.Write(b.Path() + "/bbs/gfiles/today.log", "");
  Call(b, "C:\\BBS", env);
  EXPECT_EQ(b.Read(b.Path() + "/bbs/gfiles/Message.QND").size(), 1282u);
}

} // namespace
