// The harness itself: if these fail, no end-to-end result means anything.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/bytes.h"
#include "support/pause.h"
#include "support/piped_program.h"
#include "support/pty_session.h"
#include "support/records.h"
#include "support/run_error.h"
#include "support/screen.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

ProgramOptions Program(std::vector<std::string> argv,
                       std::vector<std::string> env = {"PATH=/usr/bin:/bin"}) {
  ProgramOptions o;
  o.Argv = std::move(argv);
  o.Env = std::move(env);
  return o;
}

// The state letter of a process in /proc, or 0 when it is gone.
char ProcState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  if (!std::getline(in, all))
    return 0;
  std::size_t close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() ? 0 : all[close + 2];
}

} // namespace

// A shell on the terminal: the typed line is echoed, CR arrives as the end of
// the line, and the answer comes back with LF turned into CR LF.
TEST(PtySession, ShellRunsTypedLineOnCookedTerminal) {
  PtySession s(Program({"/bin/sh"}, {"PATH=/usr/bin:/bin", "PS1=$ "}));
  ASSERT_WAIT_FOR(s, "$ ");
  ASSERT_TRUE(s.Send("echo $((6*7))\r"));
  EXPECT_WAIT_FOR(s, "echo $((6*7))\r\n42\r\n$ ");
  ASSERT_TRUE(s.Send("tty\r"));
  EXPECT_WAIT_FOR(s, "\r\n/dev/pts/");
  ASSERT_TRUE(s.Send("exit 3\r"));
  EXPECT_EQ(s.WaitExit(), 3) << s.Transcript();
  EXPECT_TRUE(s.Exited());
}

// The terminal starts cooked; what the program sets is still there to be
// checked after it ended, so a test can tell whether it put the modes back.
TEST(PtySession, TerminalModesStartCookedAndShowProgramChanges) {
  // The program changes nothing before the test has looked.
  PtySession s(Program({"/bin/sh", "-c",
                        "read go; stty -echo -icanon -isig -icrnl -opost; echo ready; "
                        "read x; stty sane; exit 4"}));
  termios t{};
  ASSERT_TRUE(s.TerminalModes(t));
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), tcflag_t(ECHO | ICANON | ISIG));
  EXPECT_EQ(t.c_iflag & ICRNL, tcflag_t(ICRNL));
  EXPECT_EQ(t.c_oflag & (OPOST | ONLCR), tcflag_t(OPOST | ONLCR));
  ASSERT_TRUE(s.Send("go\n"));
  ASSERT_WAIT_FOR(s, "ready\n");
  ASSERT_TRUE(s.TerminalModes(t));
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & ICRNL, 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  ASSERT_TRUE(s.Send("x\n"));
  EXPECT_EQ(s.WaitExit(), 4);
  ASSERT_TRUE(s.TerminalModes(t));
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), tcflag_t(ECHO | ICANON));
  s.CloseMaster();
  EXPECT_FALSE(s.TerminalModes(t));
}

TEST(PtySession, WaitExitGivesCodeOrSignal) {
  struct Case {
    const char *script;
    int code;
  } cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const Case &c : cases) {
    PtySession s(Program({"/bin/sh", "-c", c.script}));
    EXPECT_EQ(s.WaitExit(), c.code) << c.script;
    EXPECT_EQ(s.WaitExit(0ms), c.code) << "asked again: " << c.script;
  }
}

TEST(PtySession, WaitExitCollectsOutputBeyondTheTerminalBuffer) {
  // Far more than a terminal holds: the child can only finish if the parent reads.
  PtySession s(
      Program({"/bin/sh", "-c", "i=0; while [ $i -lt 4000 ]; do echo line$i; i=$((i+1)); done"}));
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_NE(s.Find("line3999\r\n"), std::string::npos) << s.Output().size() << " bytes";
}

TEST(PtySession, WaitExitTimesOutOnRunningChild) {
  PtySession s(Program({"/bin/cat"}));
  EXPECT_EQ(s.WaitExit(50ms), -1);
  EXPECT_FALSE(s.Exited());
}

TEST(PtySession, ChildGetsExactlyTheGivenEnvironment) {
  PtySession s(Program({"/usr/bin/env"}, {"A=1", "BBS=WWIV 4.24"}));
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(s.Output(), "A=1\r\nBBS=WWIV 4.24\r\n");
}

TEST(PtySession, WorkingDirectoryAndWindowSize) {
  TempBoard b;
  ProgramOptions o = Program({"/bin/sh", "-c", "pwd; stty size"});
  o.Cwd = b.Path();
  o.Cols = 100;
  o.Rows = 30;
  PtySession s(o);
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(s.Output(), b.Path() + "\r\n30 100\r\n");

  PtySession plain(Program({"/bin/stty", "size"}));
  EXPECT_EQ(plain.WaitExit(), 0);
  EXPECT_EQ(plain.Output(), "25 80\r\n");
}

// The child holds the terminal and nothing of the test's (another session's
// terminal held open would keep that one from hanging up); the test keeps
// nothing open once a session is gone.
TEST(PtySession, NoDescriptorLeaks) {
  auto open_fds = [] {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
      n += e.path().filename() != "." ? 1 : 0;
    return n;
  };
  int before = open_fds();
  {
    PtySession other(Program({"/bin/cat"}));
    PtySession s(Program({"/bin/sh", "-c", "ls -1 /proc/$$/fd"}));
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(s.Output(), "0\r\n1\r\n2\r\n");
  }
  EXPECT_EQ(open_fds(), before);
}

TEST(PtySession, MissingProgramEndsWith127) {
  PtySession s(Program({"/nonexistent/bravik"}));
  EXPECT_EQ(s.WaitExit(), 127);
  EXPECT_NE(s.Find("cannot run /nonexistent/bravik"), std::string::npos) << s.Transcript();
}

TEST(PtySession, CloseMasterHangsUpCat) {
  PtySession s(Program({"/bin/cat"}));
  ASSERT_TRUE(s.Send("abc\r"));
  // The terminal echoes the line, then cat writes it back.
  ASSERT_WAIT_FOR(s, "abc\r\nabc\r\n");
  s.CloseMaster();
  EXPECT_EQ(s.WaitExit(), 128 + SIGHUP);
  EXPECT_FALSE(s.Send("more"));
}

TEST(PtySession, CtrlCInterruptsAndSignalReachesChild) {
  // Keys reach the program only once it runs; before that Ctrl-C would find
  // no process group on the terminal to interrupt.
  PtySession c(Program({"/bin/cat"}));
  ASSERT_TRUE(c.Send("x\r"));
  ASSERT_WAIT_FOR(c, "x\r\nx\r\n");
  ASSERT_TRUE(c.Send("\x03"));
  EXPECT_EQ(c.WaitExit(), 128 + SIGINT);

  PtySession s(Program({"/bin/cat"}));
  s.Signal(SIGTERM);
  EXPECT_EQ(s.WaitExit(), 128 + SIGTERM);
}

TEST(PtySession, WaitForFailsAtDeadlineAndAtEnd) {
  PtySession running(Program({"/bin/cat"}));
  EXPECT_FALSE(running.WaitFor("never", 50ms));

  // The terminal closes when the child ends: waiting on cannot succeed and
  // must not last the whole deadline (the test would take a minute).
  PtySession ended(Program({"/bin/sh", "-c", "echo done"}));
  EXPECT_FALSE(ended.WaitFor("never", 60s));
  EXPECT_EQ(ended.Output(), "done\r\n");
}

TEST(PtySession, FindAndWaitForHonourOffset) {
  PtySession s(Program({"/bin/sh", "-c", "printf 'ab-ab-'; read x; printf 'ab!'"}));
  ASSERT_WAIT_FOR(s, "ab-ab-");
  EXPECT_EQ(s.Find("ab"), 2u);
  EXPECT_EQ(s.Find("ab", 1), 5u);
  EXPECT_EQ(s.Find("ab", 4), std::string::npos);
  EXPECT_EQ(s.Find("ab", 1000), std::string::npos);
  EXPECT_FALSE(s.WaitFor("ab", 50ms, 4));
  ASSERT_TRUE(s.Send("\r"));
  EXPECT_WAIT_FOR(s, "ab!", 10s, 4);
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(PtySession, WaitedForShowsEscapedTranscript) {
  PtySession s(Program({"/bin/sh", "-c", "printf 'x\\033[1my\\n'"}));
  ::testing::AssertionResult r = WaitedFor(s, "zz", 5s);
  ASSERT_FALSE(r);
  std::string msg = r.message();
  EXPECT_NE(msg.find("no \"zz\""), std::string::npos) << msg;
  EXPECT_NE(msg.find("x\\e[1my\\r\\n"), std::string::npos) << msg;
}

// No process of the run survives the session, not even one that left the
// child's process group and ignores hang-ups.
TEST(PtySession, DestructorKillsWholeSession) {
  pid_t child = 0, grandchild = 0;
  {
    PtySession s(
        Program({"/bin/sh", "-c", "set -m; trap '' HUP; /bin/sleep 1000 & echo pid=$!; wait"}));
    ASSERT_WAIT_FOR(s, "pid=");
    std::size_t at = s.Find("pid=");
    ASSERT_WAIT_FOR(s, "\r\n", 10s, at);
    grandchild = static_cast<pid_t>(std::stol(s.Output().substr(at)));
    child = s.Pid();
    ASSERT_GT(grandchild, 0);
    ASSERT_NE(ProcState(grandchild), 0) << "sleep should be running";
  }
  char g = ProcState(grandchild);
  EXPECT_TRUE(g == 0 || g == 'Z') << "sleep left in state " << g;
  EXPECT_EQ(ProcState(child), 0) << "the child is reaped";
}

TEST(Escape, ShowsControlAndHighBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x1b[0;1;37m", "\\e[0;1;37m"},
      {"a\r\nb", "a\\r\\nb"},
      {std::string("\x00\x03\x09\x7f", 4), "\\x00\\x03\\x09\\x7F"},
      {"\xc9\xcd\xbb\xff\x80", "\\xC9\\xCD\\xBB\\xFF\\x80"},
      {"C:\\BBS ~ }", "C:\\\\BBS ~ }"}, // a backslash is doubled, so \\e is no ESC
  };
  for (const Case &c : cases)
    EXPECT_EQ(Escape(c.in), c.out);
}

TEST(Screen, PlacesColouredTextAndCursor) {
  Screen scr;
  scr.Feed("\x1b[2J\x1b[1;1H\x1b[0;1;37m\x1b[44mHi\x1b[0;31mr\x1b[0;5;1;31mB");
  EXPECT_EQ(scr.Text(1, 1, 4), "HirB");
  EXPECT_EQ(scr.Fg(1, 1), 15);
  EXPECT_EQ(scr.Bg(1, 1), 4);
  EXPECT_TRUE(scr.Bold(1, 1));
  EXPECT_FALSE(scr.Blink(1, 1));
  EXPECT_EQ(scr.Fg(3, 1), 1);
  EXPECT_EQ(scr.Bg(3, 1), 0);
  EXPECT_EQ(scr.Fg(4, 1), 9);
  EXPECT_TRUE(scr.Blink(4, 1));
  // A cell never written has the terminal's default colours.
  EXPECT_EQ(scr.Cell(10, 10), 0x20u);
  EXPECT_EQ(scr.Fg(10, 10), 7);
  EXPECT_EQ(scr.Bg(10, 10), 0);

  scr.Feed("\x1b[4;40H");
  EXPECT_EQ(scr.CursorCol(), 40);
  EXPECT_EQ(scr.CursorRow(), 4);
  scr.Feed("\x1b[0;36;41mxy\r\n");
  EXPECT_EQ(scr.Text(40, 4, 2), "xy");
  EXPECT_EQ(scr.Fg(41, 4), 6);
  EXPECT_EQ(scr.Bg(41, 4), 1);
  EXPECT_EQ(scr.CursorCol(), 1);
  EXPECT_EQ(scr.CursorRow(), 5);
}

TEST(Screen, EveryHighByteIsOneCellOfItsOwn) {
  Screen scr;
  std::string row1, row2;
  for (int b = 0x80; b < 0xD0; ++b)
    row1 += static_cast<char>(b);
  for (int b = 0xD0; b <= 0xFF; ++b)
    row2 += static_cast<char>(b);
  scr.Feed("\x1b[1;1H" + row1 + "\x1b[2;1H" + row2);
  for (int i = 0; i < 80; ++i)
    EXPECT_EQ(scr.Cell(1 + i, 1), 0x80u + i) << "column " << 1 + i;
  for (int i = 0; i < 48; ++i)
    EXPECT_EQ(scr.Cell(1 + i, 2), 0xD0u + i) << "row 2, column " << 1 + i;
  EXPECT_EQ(scr.Row(1), row1);
  EXPECT_EQ(scr.CursorCol(), 49);
  EXPECT_EQ(scr.CursorRow(), 2);
}

TEST(Screen, BoxBytesAndRows) {
  Screen scr;
  scr.Feed("\x1b[3;5H\xc9\xcd\xcd\xbb\x1b[4;5H\xba  \xba\x1b[5;5H\xc8\xcd\xcd\xbc");
  EXPECT_EQ(scr.Cell(5, 3), 0xC9u);
  EXPECT_EQ(scr.Cell(8, 3), 0xBBu);
  EXPECT_EQ(scr.Cell(5, 5), 0xC8u);
  EXPECT_EQ(scr.Cell(8, 5), 0xBCu);
  EXPECT_EQ(scr.Row(4), "    \xba  \xba" + std::string(72, ' '));
  EXPECT_EQ(scr.Text(5, 5, 4), "\xc8\xcd\xcd\xbc");
  EXPECT_EQ(scr.Text(79, 5, 5), "  ");
  std::string dump = scr.Dump();
  EXPECT_NE(dump.find(" 3|    ╔══╗\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("cursor at column 9, row 5"), std::string::npos) << dump;
}

TEST(Screen, ColourOrders) {
  // ANSI 30..37 against the PC's attribute colours.
  const int pc_of_ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(PcColor(i), pc_of_ansi[i]) << i;
    EXPECT_EQ(AnsiColor(pc_of_ansi[i]), i) << i;
  }
}

TEST(Board, ChainTextLinesInOrder) {
  Caller c;
  c.UserNumber = 1;
  c.Alias = "ALIAS";
  c.RealName = "Real Name";
  c.CallSign = "DL1ABC";
  c.Age = 44;
  c.Sex = "M";
  c.Gold = "12.50";
  c.LastOn = "01/02/2026";
  c.ScreenWidth = 79;
  c.ScreenLines = 24;
  c.SecLevel = 255;
  c.CoSysop = 2;
  c.Sysop = 3;
  c.Ansi = 4;
  c.Remote = 5;
  c.SecondsLeft = "    1800.00";
  c.GFilesLine = "/bbs/gfiles";
  c.DataLine = "/bbs/data/";
  c.LogName = "LOG.TXT";
  c.Rate = "KB";
  c.ComPort = 6;
  c.SystemName = "Sys";
  c.SysopName = "Op";
  c.LogonTime = "1.5";
  c.TimeOn = "2.5";
  c.UploadK = 26;
  c.Uploads = 27;
  c.DownloadK = 28;
  c.Downloads = 29;
  c.LineEnd = "\n";
  EXPECT_EQ(ChainText(c), "1\nALIAS\nReal Name\nDL1ABC\n44\nM\n12.50\n01/02/2026\n79\n24\n255\n"
                          "2\n3\n4\n5\n    1800.00\n/bbs/gfiles\n/bbs/data/\nLOG.TXT\nKB\n6\n"
                          "Sys\nOp\n1.5\n2.5\n26\n27\n28\n29\n");
}

TEST(Board, ChainTextDefaults) {
  std::string t = ChainText(Caller{});
  EXPECT_EQ(t, "12\r\nJo Smith\r\nJoanne Smith\r\nKA1ABC\r\n30\r\nF\r\n0.00\r\n12/20/2026\r\n80\r\n"
               "25\r\n10\r\n0\r\n0\r\n1\r\n1\r\n3600.00\r\n\r\n\r\nTODAY.LOG\r\n38400\r\n0\r\n"
               "Test Board\r\nThe Sysop\r\n0.00\r\n0.00\r\n5\r\n1\r\n10\r\n2\r\n");
}

TEST(Board, ConfigFileBytesLayout) {
  std::string rec = ConfigRecord("G:\\GF", "", "C:\\BBS", 255, -2);
  ASSERT_EQ(rec.size(), 774u);
  std::string expect(774, '\0');
  expect.replace(0, 6, "\x05G:\\GF");
  expect.replace(512, 7,
                 "\x06"
                 "C:\\BBS");
  expect[770] = '\xff';
  expect[772] = '\xfe';
  expect[773] = '\xff';
  EXPECT_EQ(Escape(rec), Escape(expect));

  // A path longer than its field is cut at 255 and leaves the next field alone.
  std::string rec2 = ConfigRecord(std::string(300, 'g'), "D", "B", 1, 256);
  EXPECT_EQ(static_cast<unsigned char>(rec2[0]), 255u);
  EXPECT_EQ(rec2.substr(1, 255), std::string(255, 'g'));
  EXPECT_EQ(rec2.substr(256, 2), "\x01"
                                 "D");
  EXPECT_EQ(rec2.substr(512, 2), "\x01"
                                 "B");
  EXPECT_EQ(rec2.substr(768), std::string("\0\0\x01\0\0\x01", 6));
}

TEST(Board, TempBoardFilesAndCleanup) {
  std::string dir;
  {
    TempBoard b;
    dir = b.Path();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir[0], '/');
    EXPECT_EQ(b.GFiles(), dir + "/gfiles");
    EXPECT_EQ(b.Data(), dir + "/data");
    struct stat st;
    ASSERT_EQ(stat(b.GFiles().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(stat(b.Data().c_str(), &st), 0);

    b.WriteConfig(100, 90);
    EXPECT_EQ(b.Read("BRAVIK.QNC"), ConfigRecord(b.GFiles(), b.Data(), dir, 100, 90));

    Caller c;
    b.WriteChain(c);
    c.GFilesLine = b.GFiles() + "/";
    c.DataLine = b.Data() + "/";
    EXPECT_EQ(b.Read(dir + "/CHAIN.TXT"), ChainText(c));

    EXPECT_FALSE(b.Exists("gfiles/TODAY.LOG"));
    b.CreateLog();
    EXPECT_TRUE(b.Exists(b.GFiles() + "/TODAY.LOG"));
    EXPECT_EQ(b.Read("gfiles/TODAY.LOG"), "");
    EXPECT_EQ(b.Read("gfiles/none"), "");

    b.Write("deep/er/x.bin", std::string("\0\xff", 2));
    EXPECT_EQ(b.Read("deep/er/x.bin"), std::string("\0\xff", 2));
    ASSERT_EQ(symlink("deep", (dir + "/link").c_str()), 0);
    EXPECT_EQ(Tree(dir),
              (std::vector<std::string>{"BRAVIK.QNC", "CHAIN.TXT", "data/", "deep/", "deep/er/",
                                        "deep/er/x.bin", "gfiles/", "gfiles/TODAY.LOG", "link"}));
    chmod((dir + "/deep").c_str(), 0);
  }
  struct stat st;
  EXPECT_NE(stat(dir.c_str(), &st), 0) << dir << " is left behind";
}

TEST(Board, DoorOptionsRunBinaryOnBoard) {
  TempBoard b;
  ProgramOptions o = DoorOptions("/usr/bin/bravik", b, {"BBS=WWIV 4.24"});
  EXPECT_EQ(o.Argv, (std::vector<std::string>{"/usr/bin/bravik", b.Path()}));
  EXPECT_EQ(o.Env, (std::vector<std::string>{"TERM=ansi", "PATH=/usr/bin:/bin", "BBS=WWIV 4.24"}));
  EXPECT_EQ(o.Cols, 80);
  EXPECT_EQ(o.Rows, 25);
  EXPECT_TRUE(o.Cwd.empty());
}

// The message and news records, offset by offset.
TEST(Records, MessageAndNewsLayout) {
  std::string msg = MessageRecord({"one", "", "three"}, 0x1234, '~');
  ASSERT_EQ(msg.size(), 1282u);
  EXPECT_EQ(msg.substr(0, 2), "\x34\x12");
  EXPECT_EQ(msg.substr(2, 5), "\x03one~");
  EXPECT_EQ(msg.substr(257, 1), "~"); // the last byte of the first line
  EXPECT_EQ(msg.substr(258, 2), std::string("\0~", 2));
  EXPECT_EQ(msg.substr(514, 6), "\x05three");
  EXPECT_EQ(msg.substr(1026, 2), std::string("\0~", 2)); // the fifth line, not given
  EXPECT_EQ(ParseMessage(msg).Lines, (std::vector<std::string>{"one", "", "three", "", ""}));
  EXPECT_EQ(ParseMessage(msg).Index, 0x1234);

  std::string news = NewsRecord("12/22/2026", {"a", "b"}, '\0', 200);
  ASSERT_EQ(news.size(), 3851u);
  EXPECT_EQ(news.substr(0, 11), "\xC8"
                                "12/22/2026");
  EXPECT_EQ(news.substr(11, 2), "\x01"
                                "a");
  EXPECT_EQ(news.substr(267, 2), "\x01"
                                 "b");
  EXPECT_EQ(news[3595], 0); // the fifteenth line
  EXPECT_EQ(ParseNews(news).Date, "<length 200>");
  EXPECT_EQ(ParseNews(NewsRecord("toolongdate!", {})).Date, "toolongdat");
}

TEST(RunError, ReportLineAndEndOfOutput) {
  EXPECT_TRUE(IsRunErrorLine("Runtime error 106 at 0A1F:00B2.", 106));
  EXPECT_FALSE(IsRunErrorLine("Runtime error 106 at 0A1F:00B2.", 100));
  EXPECT_FALSE(IsRunErrorLine("Runtime error 106 at 0a1f:00b2.", 106));
  EXPECT_FALSE(IsRunErrorLine("Runtime error 106 at 0A1F-00B2.", 106));
  EXPECT_FALSE(IsRunErrorLine("Runtime error 106 at 0A1F:00B2", 106));
  EXPECT_FALSE(IsRunErrorLine("Runtime error 6 at 0A1F:00B2.", 6));
  EXPECT_TRUE(EndsWithRunError("Saving...\r\nRuntime error 028 at 0000:1234.\r\n", 28));
  EXPECT_FALSE(EndsWithRunError("Runtime error 028 at 0000:1234.\r\nmore\r\n", 28));
  EXPECT_FALSE(EndsWithRunError("Runtime error 028 at 0000:1234.", 28));
}

TEST(Golden, MatchesByteForByteAndShowsTheFirstDifference) {
  TempDir t;
  t.Write("g.ans", "\x1b[1;1Hline one\r\nline two\r\n");
  EXPECT_TRUE(MatchesGolden(t.File("g.ans"), "\x1b[1;1Hline one\r\nline two\r\n"));
  ::testing::AssertionResult r = MatchesGolden(t.File("g.ans"), "\x1b[1;1Hline one\r\nline 2\r\n");
  ASSERT_FALSE(r);
  const std::string m = r.message();
  EXPECT_NE(m.find("at byte 21 (line 2)"), std::string::npos) << m;
  EXPECT_NE(m.find("  = \\e[1;1Hline one\\r\\n\n"), std::string::npos) << m;
  EXPECT_NE(m.find("  - line two\\r\\n\n  + line 2\\r\\n\n"), std::string::npos) << m;
  EXPECT_FALSE(MatchesGolden(t.File("none.ans"), ""));
}

// On pipes: the input typed ahead, standard error apart or with the output,
// and an output that is gone.
TEST(PipedProgram, InputOutputAndErrors) {
  const ProgramOptions sh =
      Program({"/bin/sh", "-c", "read a; echo \"got $a\"; echo oops >&2; exit 3"});
  PipedRun r = RunPiped(sh, "typed\n");
  EXPECT_EQ(r.Code, 3);
  EXPECT_EQ(r.Output, "got typed\n");
  EXPECT_EQ(r.Errors, "");
  EXPECT_EQ(RunPiped(sh, "x\n", OutputMode::PipeAndErrors).Output, "got x\noops\n");
  PipedRun apart = RunPiped(sh, "y\n", OutputMode::SeparateErrors);
  EXPECT_EQ(apart.Code, 3);
  EXPECT_EQ(apart.Output, "got y\n");
  EXPECT_EQ(apart.Errors, "oops\n");
  // More on standard error than its pipe holds: taken meanwhile, so the
  // program never blocks on it.
  PipedRun loud = RunPiped(Program({"/bin/sh", "-c", "head -c 200000 /dev/zero >&2; echo done"}),
                           "", OutputMode::SeparateErrors);
  EXPECT_EQ(loud.Code, 0);
  EXPECT_EQ(loud.Output, "done\n");
  EXPECT_EQ(loud.Errors, std::string(200000, '\0'));
  // A write to a pipe nobody reads ends the program with SIGPIPE.
  PipedProgram gone(Program({"/bin/sh", "-c", "echo x; echo y"}), OutputMode::BrokenPipe);
  EXPECT_EQ(gone.WaitExit(), 128 + SIGPIPE);
  // Without input the program waits; the deadline kills it.
  PipedProgram waits(Program({"/bin/cat"}));
  EXPECT_EQ(waits.WaitExit(200ms), -1);
}

// A long input that the program echoes at once: the test takes the output
// while it writes, so neither side blocks. A chunk is known to be read before
// the next goes.
TEST(PipedProgram, LongEchoedInputAndInputRead) {
  std::string big;
  for (int i = 0; big.size() < (1u << 20); ++i)
    big += std::to_string(i) + "\n";
  PipedRun r = RunPiped(Program({"/bin/cat"}), big);
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Output.size(), big.size());
  EXPECT_TRUE(r.Output == big);

  PipedProgram p(Program({"/bin/sh", "-c", "read a; echo \"got $a\"; sleep 30"}));
  ASSERT_TRUE(p.Send("one\ntwo\n"));
  EXPECT_TRUE(p.WaitFor("got one\n"));
  // The shell reads its line byte by byte: the second line stays in the pipe.
  EXPECT_FALSE(p.WaitInputRead(200ms));
  PipedProgram q(Program({"/bin/sh", "-c", "read a; echo \"got $a\"; sleep 30"}));
  ASSERT_TRUE(q.Send("one\n"));
  EXPECT_TRUE(q.WaitInputRead());
  EXPECT_TRUE(q.WaitFor("got one\n"));
}

// A descriptor of the test given to the program as its descriptor 3, and no
// other of the test's own.
TEST(ProgramOptions, Fd3ReachesTheProgram) {
  int rep[2];
  ASSERT_EQ(pipe2(rep, O_CLOEXEC), 0);
  ProgramOptions o = Program({"/bin/sh", "-c", "echo report >&3; ls -1 /proc/$$/fd"});
  o.Fd3 = rep[1];
  PipedRun r = RunPiped(o, "");
  close(rep[1]);
  std::string report;
  ReadWhatIsThere(rep[0], report);
  close(rep[0]);
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Output, "0\n1\n2\n3\n");
  EXPECT_EQ(report, "report\n");
}

// A stalled reader: the output pipe filled from the test's side up to room
// bytes takes exactly those and then holds the program in its write, until
// the test reads again; the reading goes on from where it stopped.
TEST(PipedProgram, FillOutputLeavesRoomAndResumeReadingFreesIt) {
  TempDir t;
  PipedProgram p(Program({"/bin/sh", "-c",
                          "echo ready; read go; printf 0123456789; : > " + t.File("ten") +
                              "; printf Y; : > " + t.File("eleven")}));
  // Read to the end of what came, so the pipe is empty (and the program runs).
  ASSERT_TRUE(p.WaitFor("ready\n"));
  p.StopReading();
  ASSERT_TRUE(p.FillOutput(10));
  ASSERT_TRUE(p.Send("go\n"));
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!t.Exists("ten") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(t.Exists("ten")) << "the ten bytes that fit did not go through";
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(t.Exists("eleven")) << "the eleventh byte found room";
  EXPECT_EQ(p.Output(), "ready\n");
  p.ResumeReading();
  ASSERT_TRUE(p.WaitFor("0123456789Y"));
  const std::size_t at = p.Output().find("0123456789Y");
  EXPECT_GT(at, 6u);
  EXPECT_EQ(p.Output().find_first_not_of('z', 6), at) << "the filler comes first";
  EXPECT_TRUE(p.WaitFor("Y", 1s, at));
  EXPECT_FALSE(p.WaitFor("z", 1s, at)) << "WaitFor looked before its offset";
  EXPECT_EQ(p.WaitExit(), 0);
  EXPECT_TRUE(t.Exists("eleven"));
}

// The limits a fault test puts on a program: its umask, no room for a file,
// and another user when the tests run as root.
TEST(ProgramOptions, UmaskFileSpaceAndUser) {
  TempDir t;
  ProgramOptions o = Program({"/bin/sh", "-c", "umask; id -u; echo data > f || echo refused"});
  o.Cwd = t.Path();
  o.Umask = 027;
  o.NoFileSpace = true;
  o.AsNobody = true;
  if (std::string why = NobodyUnavailable(t.Path()); !why.empty())
    GTEST_SKIP() << why;
  chmod(t.Path().c_str(), 0777);
  PipedRun r = RunPiped(o, "", OutputMode::PipeAndErrors);
  EXPECT_EQ(r.Code, 0);
  const std::string uid = geteuid() == 0 ? "65534" : std::to_string(geteuid());
  EXPECT_EQ(r.Output.substr(0, 5 + uid.size() + 1), "0027\n" + uid + "\n") << r.Output;
  EXPECT_NE(r.Output.find("refused"), std::string::npos) << r.Output;
  EXPECT_EQ(t.Read("f"), "");
}

// A program below a folder closed to other users, as a build in a clone in
// Debian's /root (mode 0700) is, still runs as another user: from a copy
// that user may reach, with the arguments it was given.
TEST(ProgramOptions, AnotherUserRunsAProgramBelowAClosedFolder) {
  TempDir t;
  if (geteuid() != 0)
    GTEST_SKIP() << "only root runs programs as another user";
  if (std::string why = NobodyUnavailable(t.Path()); !why.empty())
    GTEST_SKIP() << why;
  namespace fs = std::filesystem;
  fs::create_directories(t.File("closed/bin"));
  fs::copy_file("/bin/echo", t.File("closed/bin/echo"));
  chmod(t.File("closed").c_str(), 0700);
  ProgramOptions o = Program({t.File("closed/bin/echo"), "reached"});
  o.AsNobody = true;
  PipedRun r = RunPiped(o, "", OutputMode::PipeAndErrors);
  EXPECT_EQ(r.Code, 0) << r.Output;
  EXPECT_EQ(r.Output, "reached\n");
  EXPECT_EQ(ReachableByOthers("/bin/echo"), "/bin/echo") << "an open path is used as it is";
  const std::string copy = ReachableByOthers(t.File("closed/bin/echo"));
  EXPECT_NE(copy.find("bravik-programs-"), std::string::npos) << copy;
}

// The shim holds the program inside the rename of the file named, and only
// that one, until the test lets it go.
TEST(RenamePause, HoldsTheProgramInItsRename) {
  TempDir t;
  t.Write("a", "1");
  t.Write("b", "2");
  RenamePause pause("B.QND");
  ProgramOptions o = pause.Add(Program({"/bin/mv", "a", "A.QND"}));
  o.Cwd = t.Path();
  EXPECT_EQ(RunPiped(o, "").Code, 0) << "another file's rename was held";
  o.Argv = {"/bin/mv", "b", "B.QND"};
  PipedProgram mv(o);
  ASSERT_TRUE(pause.Reached());
  EXPECT_TRUE(t.Exists("b"));
  EXPECT_FALSE(t.Exists("B.QND"));
  pause.Release();
  EXPECT_EQ(mv.WaitExit(), 0);
  EXPECT_EQ(t.Read("B.QND"), "2");
}
