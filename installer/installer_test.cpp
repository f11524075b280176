// The real bravinst, driven the way sysops and scripts drive it: answers
// piped into standard input, or typed on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/call.h"
#include "support/pause.h"
#include "support/piped_program.h"
#include "support/pty_session.h"
#include "support/records.h"
#include "support/run_error.h"
#include "support/screen.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The installer's colours and screen clearing on the local terminal.
const std::string kClear = "\x1b[2J\x1b[H";
const std::string kWhite = "\x1b[1;37m";  // 15
const std::string kYellow = "\x1b[1;33m"; // 14
const std::string kRed = "\x1b[22;31m";   // 4
const std::string kGrey = "\x1b[22;37m";  // 7

// Everything the installer writes from its start up to the write of the file,
// when its answers come from a pipe (nothing is echoed).
const std::string kDialogue =
    kClear + kWhite + "BRAVIK v2.4 Installation Program  By Tamsolt // Quendry Software \r\n" +
    "\r\n" + kRed + "Ex: C:\\BBS\r\n" + kYellow + "   Enter full path for BBS: " + kWhite + "\r\n" +
    kRed + "Ex: C:\\BBS\\GFILES\r\n" + kYellow + "Enter full path for GFILES: " + kWhite + kWhite +
    "\r\n" + kRed + "EX: C:\\BBS\\DATA\r\n" + kYellow + "  Enter full path for DATA: " + kWhite +
    "\r\n" + kClear + kYellow + "\r\n" + " What is the Sysop's access level (EX: 255): " + kWhite +
    "\r\n" + kYellow + "What is the Co-Sysop's access level (EX: 254): " + kWhite + "\r\n" +
    kWhite + "Configuring BRAVIK...\r\n";

ProgramOptions Installer(const std::vector<std::string> &env = {}) {
  ProgramOptions o;
  o.Argv = {kInstallerBin};
  o.Env = TestEnvironment({"BRAVIK_DRIVE_"}, env);
  o.Umask = 027;
  return o;
}

// Drive C is the directory dir.
ProgramOptions DriveC(const std::string &dir) { return Installer({"BRAVIK_DRIVE_C=" + dir}); }

ProgramOptions DiskFull(ProgramOptions o) {
  o.NoFileSpace = true;
  return o;
}

// Runs bravinst with input on a pipe as its standard input; standard output
// and standard error (the warnings for directories that do not exist) come
// back apart.
PipedRun RunInstaller(const std::string &input, const ProgramOptions &opts = Installer()) {
  return RunPiped(opts, input, OutputMode::SeparateErrors);
}

std::string Answers(const std::string &bbs, const std::string &gfiles, const std::string &data,
                    const std::string &levels) {
  return bbs + "\n" + gfiles + "\n" + data + "\n" + levels;
}

std::string Backslashed(std::string path) {
  for (char &c : path)
    if (c == '/')
      c = '\\';
  return path;
}

// ---- the record and the dialogue --------------------------------------------

TEST(InstallerRecord, BoardAnswersGiveTheRecordAndTheWholeDialogue) {
  TempDir t;
  t.Mkdir("bbs");
  PipedRun r = RunInstaller(Answers("C:\\BBS", "C:\\BBS\\GFILES", "C:\\BBS\\DATA", "255\n254\n"),
                            DriveC(t.Path()));
  EXPECT_EQ(r.Code, 0);
  ASSERT_EQ(t.Files(), std::set<std::string>{"bbs/BRAVIK.QNC"});
  const std::string rec = t.Read("bbs/BRAVIK.QNC");
  ASSERT_EQ(rec.size(), 774u);
  EXPECT_EQ(rec[0], 13);
  EXPECT_EQ(rec[256], 11);
  EXPECT_EQ(rec[512], 6);
  EXPECT_EQ(rec.substr(768, 2), std::string(2, '\0'));
  EXPECT_EQ(rec.substr(770), std::string("\xFF\x00\xFE\x00", 4));
  EXPECT_EQ(rec, ConfigRecord("C:\\BBS\\GFILES", "C:\\BBS\\DATA", "C:\\BBS", 255, 254));
  EXPECT_EQ(fs::status(t.File("bbs/BRAVIK.QNC")).permissions(), fs::perms(0640)); // 0666, umask 027

  const std::string closing =
      kGrey + kClear + "BRAVIK is configured: " + t.Path() + "/bbs/BRAVIK.QNC\r\n" + "\r\n" +
      "Now register the door in your board's setup as a program that runs at\r\n" +
      "each logon, a standard I/O (stdio) door started with its directory:\r\n" + "\r\n" +
      "   bravik " + fs::canonical(t.Path()).string() + "/bbs\r\n" + "\r\n" +
      "WWIV 5: LOGON_CMD, STDIO. Synchronet: SCFG. Mystic: menu command DC / FIRSTCMD.\r\n" +
      "The manual page bravik(1), section BOARDS, says where each board's guide is.\r\n";
  EXPECT_EQ(Escape(r.Output), Escape(kDialogue + closing));
}

// Paths are stored exactly as typed: cut to 255, nothing added or dropped, a
// DOS line end is no part of the answer, and the last answer needs no line end.
TEST(InstallerRecord, PathsAreStoredAsTyped) {
  TempDir t;
  t.Mkdir("bbs");
  const std::string long_data(300, 'd');
  struct {
    std::string Input, Bbs, GFiles, Data;
  } cases[] = {
      {Answers("c:\\bbs\\", "", long_data, "1\n2\n"), "c:\\bbs\\", "", long_data.substr(0, 255)},
      {"C:\\BBS\r\n x:/G Files \r\nC:\\BBS\\DATA\r\n1\r\n2", "C:\\BBS", " x:/G Files ",
       "C:\\BBS\\DATA"},
      {"C:\\BBS\rC:\\BBS\\GFILES\r\r1\r2\r", "C:\\BBS", "C:\\BBS\\GFILES", ""},
  };
  for (const auto &c : cases) {
    PipedRun r = RunInstaller(c.Input, DriveC(t.Path()));
    EXPECT_EQ(r.Code, 0) << Escape(c.Input);
    EXPECT_EQ(Escape(t.Read("bbs/BRAVIK.QNC")), Escape(ConfigRecord(c.GFiles, c.Data, c.Bbs, 1, 2)))
        << Escape(c.Input);
  }
}

// Whole numbers as the board's files write them: blanks and empty lines before
// them are passed over, the rest of the line is dropped, the low 16 bits kept.
TEST(InstallerRecord, LevelAnswersAreWholeNumbers) {
  TempDir t;
  t.Mkdir("bbs");
  struct {
    std::string Levels;
    std::uint16_t Sysop, CoSysop;
  } cases[] = {
      {"\n\n   \n  255\n\n254\n", 255, 254},
      {"255 and more\n254\tx y\n", 255, 254},
      {"+7\n-1\n", 7, 0xFFFF},
      {"$FF\n$7fFf\n", 255, 0x7FFF},
      {"-$10\n-$80000000\n", 0xFFF0, 0x0000},
      {"$0000000FF\n+$7FFFFFFF\n", 255, 0xFFFF},
      {std::string(29, '0') + "254\n-$" + std::string(30, '0') + "\n", 254, 0},
      // a longer word: its first 32 characters are the number, the rest is dropped
      {std::string(30, '0') + "254\n" + std::string(37, '0') + "254 x\n", 25, 0},
      {"65791\n-32769\n", 0x00FF, 0x7FFF},
      {"2147483647\n-2147483648\n", 0xFFFF, 0x0000},
      {"\x01\x02 12\r\n\r\n13", 12, 13},
  };
  for (const auto &c : cases) {
    PipedRun r = RunInstaller(Answers("C:\\BBS", "G", "D", c.Levels), DriveC(t.Path()));
    EXPECT_EQ(r.Code, 0) << Escape(c.Levels) << "\n" << Escape(r.Output);
    EXPECT_EQ(Escape(t.Read("bbs/BRAVIK.QNC")),
              Escape(ConfigRecord("G", "D", "C:\\BBS", c.Sysop, c.CoSysop)))
        << Escape(c.Levels);
  }
}

TEST(InstallerRecord, SecondRunReplacesTheFileCompletelyAndKeepsItsMode) {
  TempDir t;
  t.Mkdir("bbs");
  const ProgramOptions opts = DriveC(t.Path());
  const std::string big(255, 'x');
  ASSERT_EQ(RunInstaller(Answers("C:\\BBS", big, big, "-1\n-1\n"), opts).Code, 0);
  ASSERT_EQ(t.Read("bbs/BRAVIK.QNC"), ConfigRecord(big, big, "C:\\BBS", 0xFFFF, 0xFFFF));
  fs::permissions(t.File("bbs/BRAVIK.QNC"), fs::perms(0604));

  ASSERT_EQ(RunInstaller(Answers("C:\\BBS", "G", "", "1\n0\n"), opts).Code, 0);
  EXPECT_EQ(Escape(t.Read("bbs/BRAVIK.QNC")), Escape(ConfigRecord("G", "", "C:\\BBS", 1, 0)));
  EXPECT_EQ(fs::status(t.File("bbs/BRAVIK.QNC")).permissions(), fs::perms(0604));
  EXPECT_EQ(t.Files(), std::set<std::string>{"bbs/BRAVIK.QNC"});
}

// ---- answers that end the installer -----------------------------------------

TEST(InstallerFailures, NotANumberIsARunTimeErrorAndTouchesNothing) {
  TempDir t;
  t.Mkdir("bbs");
  t.Write("bbs/BRAVIK.QNC", "old");
  const char *levels[] = {"abc\n", "25x\n", "$\n", "-\n", "+\n", "2147483648\n", "$123456789\n",
                          "$FG\n", "255\n1.5\n", "255\n-+1\n",
                          // the value of the digits decides the range
                          "$80000000\n", "$FFFFFFFF\n", "255\n-$FFFFFFFF\n", "-$80000001\n",
                          // the first 32 of 40 characters beyond the range
                          "1000000000000000000000000000000000000000\n"};
  for (const char *l : levels) {
    PipedRun r = RunInstaller(Answers("C:\\BBS", "G", "D", l), DriveC(t.Path()));
    EXPECT_EQ(r.Code, 106) << Escape(l);
    EXPECT_TRUE(EndsWithRunError(r.Output, 106)) << Escape(l);
    EXPECT_EQ(r.Output.find("Configuring"), std::string::npos) << Escape(l);
    EXPECT_EQ(t.Read("bbs/BRAVIK.QNC"), "old") << Escape(l);
    EXPECT_EQ(t.Files(), std::set<std::string>{"bbs/BRAVIK.QNC"}) << Escape(l);
  }
}

// Input that ends before the last answer (a closed pipe, Ctrl-D) is a read
// past the end: run-time error 100, and the old file stays.
TEST(InstallerFailures, EndOfInputBeforeTheLastAnswerWritesNothing) {
  TempDir t;
  t.Mkdir("bbs");
  t.Write("bbs/BRAVIK.QNC", "old");
  const char *inputs[] = {"",
                          "C:\\BBS\n",
                          "C:\\BBS\nG\n",
                          "C:\\BBS\nG\nD\n",
                          "C:\\BBS\nG\nD\n\n  \n",
                          "C:\\BBS\nG\nD\n255 and more\n"};
  for (const char *in : inputs) {
    PipedRun r = RunInstaller(in, DriveC(t.Path()));
    EXPECT_EQ(r.Code, 100) << Escape(in);
    EXPECT_TRUE(EndsWithRunError(r.Output, 100)) << Escape(in);
    EXPECT_EQ(t.Read("bbs/BRAVIK.QNC"), "old") << Escape(in);
    EXPECT_EQ(t.Files(), std::set<std::string>{"bbs/BRAVIK.QNC"}) << Escape(in);
  }
}

TEST(InstallerFailures, FileThatCannotBeCreatedIsReportedWithExitCodeZero) {
  TempDir t;
  t.Mkdir("bbs/BRAVIK.QNC"); // a directory where the file would go
  for (const char *bbs : {"C:\\NOSUCH", "C:\\NOSUCH\\BBS", "C:\\BBS"}) {
    PipedRun r = RunInstaller(Answers(bbs, "G", "D", "255\n254\n"), DriveC(t.Path()));
    EXPECT_EQ(r.Code, 0) << bbs;
    EXPECT_EQ(Escape(r.Output), Escape(kDialogue + "Uh oh, Error in configuring..\r\n")) << bbs;
    EXPECT_TRUE(t.Files().empty()) << bbs;
    EXPECT_TRUE(fs::is_directory(t.File("bbs/BRAVIK.QNC")));
  }
}

// A full disk: the write fails, the old record stays whole, and the temporary
// file is gone.
TEST(InstallerFailures, FailedWriteKeepsTheOldFile) {
  TempDir t;
  t.Mkdir("bbs");
  const std::string old = ConfigRecord("G", "D", "C:\\OLD", 10, 20);
  t.Write("bbs/BRAVIK.QNC", old);
  PipedRun r = RunInstaller(Answers("C:\\BBS", "G", "D", "255\n254\n"), DiskFull(DriveC(t.Path())));
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(Escape(r.Output), Escape(kDialogue + "Error:  Cannot Write CONFIG.QNC\r\n"));
  EXPECT_EQ(t.Read("bbs/BRAVIK.QNC"), old);
  EXPECT_EQ(t.Files(), std::set<std::string>{"bbs/BRAVIK.QNC"});
}

// A BRAVIK.QNC that the sysop may not write is a file that cannot be
// created, even in a directory that would let a rename through: the old file
// stays as it is. Root may write any file, so the installer runs as user 65534
// when the tests run as root.
TEST(InstallerFailures, ReadOnlyFileIsRefusedAndKept) {
  TempDir t;
  if (std::string why = NobodyUnavailable(t.Path()); !why.empty())
    GTEST_SKIP() << why;
  chmod(t.Path().c_str(), 0755);
  t.Mkdir("bbs");
  chmod(t.File("bbs").c_str(), 0777);
  const std::string old = ConfigRecord("G", "D", "C:\\OLD", 10, 20);
  t.Write("bbs/BRAVIK.QNC", old);
  chmod(t.File("bbs/BRAVIK.QNC").c_str(), 0444);
  ProgramOptions o = DriveC(t.Path());
  o.AsNobody = true;
  PipedRun r = RunInstaller(Answers("C:\\BBS", "G", "D", "255\n254\n"), o);
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(Escape(r.Output), Escape(kDialogue + "Uh oh, Error in configuring..\r\n"));
  EXPECT_EQ(t.Read("bbs/BRAVIK.QNC"), old);
  EXPECT_EQ(fs::status(t.File("bbs/BRAVIK.QNC")).permissions(), fs::perms(0444));
  EXPECT_EQ(t.Files(), std::set<std::string>{"bbs/BRAVIK.QNC"});
}

// A hang-up or a kill by the system (SIGHUP, SIGTERM) while the file is being
// replaced waits until the replace is done: afterwards the file is the new
// record, whole, and no temporary file is left beside it. The installer is
// held inside its rename while the signal comes.
TEST(InstallerFailures, SignalDuringTheReplaceLeavesOneWholeFile) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    TempDir t;
    t.Mkdir("bbs");
    t.Write("bbs/BRAVIK.QNC", ConfigRecord("G", "D", "C:\\OLD", 10, 20));
    RenamePause pause("BRAVIK.QNC");
    PipedProgram p(pause.Add(DriveC(t.Path())), OutputMode::PipeAndErrors);
    ASSERT_TRUE(p.Send(Answers("C:\\BBS", "G", "D", "255\n254\n")));
    p.CloseInput();
    ASSERT_TRUE(pause.Reached()) << Escape(p.Output());
    p.Signal(sig);
    pause.Release();
    EXPECT_NE(p.WaitExit(), -1) << "the installer did not end";
    EXPECT_EQ(Escape(t.Read("bbs/BRAVIK.QNC")),
              Escape(ConfigRecord("G", "D", "C:\\BBS", 255, 254)));
    EXPECT_EQ(t.Files(), std::set<std::string>{"bbs/BRAVIK.QNC"});
  }
}

// ---- where the file goes ----------------------------------------------------

TEST(InstallerPaths, DosPathsMapToTheBoardsFiles) {
  struct Case {
    const char *Name;
    std::vector<std::string> Dirs, Files; // made before the run
    std::string Answer;                   // "@" stands for the temporary directory
    std::vector<std::string> Env;         // likewise
    std::string Cwd;                      // relative to it; empty: the directory itself
    std::string Written;                  // the file that must hold the record
  };
  const Case cases[] = {
      {"drive C names the directory",
       {"bbs"},
       {},
       "C:\\BBS",
       {"BRAVIK_DRIVE_C=@"},
       "",
       "bbs/BRAVIK.QNC"},
      {"lower-case letter, trailing backslash",
       {"bbs"},
       {},
       "c:\\Bbs\\",
       {"BRAVIK_DRIVE_C=@/"},
       "",
       "bbs/BRAVIK.QNC"},
      {"drive without backslash", {"bbs"}, {}, "C:BBS", {"BRAVIK_DRIVE_C=@"}, "", "bbs/BRAVIK.QNC"},
      {"drive D has its own variable",
       {"d/bbs", "bbs"},
       {},
       "D:\\BBS",
       {"BRAVIK_DRIVE_C=@", "BRAVIK_DRIVE_D=@/d"},
       "",
       "d/bbs/BRAVIK.QNC"},
      {"no variable: the letter is dropped", {"bbs"}, {}, "C:@\\BBS", {}, "", "bbs/BRAVIK.QNC"},
      {"an empty variable is none",
       {"bbs"},
       {},
       "C:@\\BBS",
       {"BRAVIK_DRIVE_C="},
       "",
       "bbs/BRAVIK.QNC"},
      {"relative to the working directory",
       {"w/bbs/Node1"},
       {},
       "BBS\\NODE1",
       {},
       "w",
       "w/bbs/Node1/BRAVIK.QNC"},
      {"exact spelling wins",
       {"BBS", "bbs"},
       {},
       "C:\\bbs",
       {"BRAVIK_DRIVE_C=@"},
       "",
       "bbs/BRAVIK.QNC"},
      {"first match in byte order",
       {"bBs", "Bbs", "bbS"},
       {},
       "C:\\BBS",
       {"BRAVIK_DRIVE_C=@"},
       "",
       "Bbs/BRAVIK.QNC"},
      {"an existing file in another case is replaced",
       {"bbs"},
       {"bbs/bravik.QNC", "bbs/Bravik.qnc"},
       "C:\\BBS",
       {"BRAVIK_DRIVE_C=@"},
       "",
       "bbs/Bravik.qnc"},
      {"one in lower case is taken by name, before the others",
       {"bbs"},
       {"bbs/bravik.QNC", "bbs/bravik.qnc"},
       "C:\\BBS",
       {"BRAVIK_DRIVE_C=@"},
       "",
       "bbs/bravik.qnc"},
      {"slashes work too", {"bbs"}, {}, "C:/bbs", {"BRAVIK_DRIVE_C=@"}, "", "bbs/BRAVIK.QNC"},
  };
  for (const Case &c : cases) {
    TempDir t;
    auto fill = [&](std::string s) {
      if (std::size_t at = s.find('@'); at != std::string::npos)
        s.replace(at, 1, t.Path());
      return s;
    };
    for (const auto &d : c.Dirs)
      t.Mkdir(d);
    for (const auto &f : c.Files)
      t.Write(f, "old");
    std::string answer = c.Answer;
    if (std::size_t at = answer.find('@'); at != std::string::npos)
      answer.replace(at, 1, Backslashed(t.Path()));
    std::vector<std::string> env;
    for (const auto &e : c.Env)
      env.push_back(fill(e));
    ProgramOptions opts = Installer(env);
    opts.Cwd = t.File(c.Cwd);
    PipedRun r = RunInstaller(Answers(answer, "G", "D", "255\n254\n"), opts);
    EXPECT_EQ(r.Code, 0) << c.Name;
    EXPECT_EQ(t.Read(c.Written), ConfigRecord("G", "D", answer, 255, 254)) << c.Name;
    std::set<std::string> expected(c.Files.begin(), c.Files.end());
    expected.insert(c.Written);
    EXPECT_EQ(t.Files(), expected) << c.Name;
  }
}

// ---- on the sysop's terminal --------------------------------------------------

ProgramOptions InstallerOnTerminal(const std::string &drive_c) {
  ProgramOptions o;
  o.Argv = {kInstallerBin};
  o.Env = TestEnvironment({"BRAVIK_DRIVE_"}, {"TERM=xterm", "BRAVIK_DRIVE_C=" + drive_c});
  return o;
}

// The texts, colours and cursor positions that the sysop sees while he types
// with the terminal's own echo, and a terminal left as it was.
TEST(InstallerTerminal, DialogueAsTheSysopSeesIt) {
  TempDir t;
  t.Mkdir("bbs/gfiles"); // directories that exist: no warning comes between the lines
  t.Mkdir("bbs/data");
  PtySession s(InstallerOnTerminal(t.Path()));
  Screen scr(80, 25);
  std::size_t fed = 0;
  auto catch_up = [&] {
    scr.Feed(std::string_view(s.Output()).substr(fed));
    fed = s.Output().size();
  };
  // Each prompt ends with white for the answer: the keys are typed after it,
  // or the terminal's echo of them could come before the colour.
  ASSERT_WAIT_FOR(s, "Enter full path for BBS: " + kWhite);
  catch_up();
  EXPECT_EQ(scr.Text(1, 1, 66),
            "BRAVIK v2.4 Installation Program  By Tamsolt // Quendry Software  ");
  EXPECT_EQ(PcColor(scr.Fg(1, 1)), 15);
  EXPECT_EQ(scr.Text(1, 3, 11), "Ex: C:\\BBS ");
  EXPECT_EQ(PcColor(scr.Fg(1, 3)), 4);
  EXPECT_EQ(scr.Text(1, 4, 29), "   Enter full path for BBS:  ");
  EXPECT_EQ(PcColor(scr.Fg(4, 4)), 14);
  EXPECT_EQ(scr.CursorCol(), 29);
  EXPECT_EQ(scr.CursorRow(), 4);

  // Typing mistakes are the terminal's to mend: the installer gets the line.
  ASSERT_TRUE(s.Send("C:\\BXX\x7f\x7f"
                     "BS\r"));
  ASSERT_WAIT_FOR(s, "Enter full path for GFILES: " + kWhite);
  ASSERT_TRUE(s.Send("C:\\BBS\\GFILES\r"));
  ASSERT_WAIT_FOR(s, "Enter full path for DATA: " + kWhite);
  catch_up();
  EXPECT_EQ(scr.Text(29, 4, 7), "C:\\BBS ");
  EXPECT_EQ(PcColor(scr.Fg(29, 4)), 15);
  EXPECT_EQ(scr.Row(5), std::string(80, ' '));
  EXPECT_EQ(scr.Text(1, 6, 18), "Ex: C:\\BBS\\GFILES ");
  EXPECT_EQ(scr.Text(1, 7, 42), "Enter full path for GFILES: C:\\BBS\\GFILES ");
  EXPECT_EQ(scr.Row(8), std::string(80, ' '));
  EXPECT_EQ(scr.Text(1, 9, 16), "EX: C:\\BBS\\DATA ");
  EXPECT_EQ(PcColor(scr.Fg(1, 9)), 4);
  EXPECT_EQ(scr.Text(1, 10, 29), "  Enter full path for DATA:  ");
  EXPECT_EQ(scr.CursorCol(), 29);
  EXPECT_EQ(scr.CursorRow(), 10);

  ASSERT_TRUE(s.Send("C:\\BBS\\DATA\r"));
  ASSERT_WAIT_FOR(s, "(EX: 255): " + kWhite);
  // Enter alone at a level prompt: the installer goes on waiting, and the
  // number typed on the next line is the answer.
  ASSERT_TRUE(s.Send("\r"));
  ASSERT_TRUE(s.Send("255 is mine\r"));
  ASSERT_WAIT_FOR(s, "(EX: 254): " + kWhite);
  catch_up();
  EXPECT_EQ(scr.Row(1), std::string(80, ' '));
  EXPECT_EQ(scr.Text(1, 2, 46), " What is the Sysop's access level (EX: 255):  ");
  EXPECT_EQ(PcColor(scr.Fg(2, 2)), 14);
  EXPECT_EQ(scr.Text(1, 3, 12), "255 is mine ");
  EXPECT_EQ(PcColor(scr.Fg(1, 3)), 15);
  EXPECT_EQ(scr.Row(4), std::string(80, ' '));
  EXPECT_EQ(scr.Text(1, 5, 48), "What is the Co-Sysop's access level (EX: 254):  ");
  EXPECT_EQ(scr.CursorCol(), 48);
  EXPECT_EQ(scr.CursorRow(), 5);

  ASSERT_TRUE(s.Send("254\r"));
  EXPECT_EQ(s.WaitExit(), 0) << s.Transcript();
  catch_up();
  const std::string file = "BRAVIK is configured: " + t.Path() + "/bbs/BRAVIK.QNC";
  EXPECT_EQ(scr.Text(1, 1, static_cast<int>(file.size()) + 1), file + " ") << scr.Dump();
  EXPECT_EQ(PcColor(scr.Fg(1, 1)), 7);
  const std::string run = "   bravik " + fs::canonical(t.Path()).string() + "/bbs";
  EXPECT_EQ(scr.Text(1, 6, static_cast<int>(run.size()) + 1), run + " ") << scr.Dump();
  EXPECT_EQ(scr.CursorCol(), 1);
  EXPECT_EQ(scr.CursorRow(), 10);
  EXPECT_EQ(t.Read("bbs/BRAVIK.QNC"),
            ConfigRecord("C:\\BBS\\GFILES", "C:\\BBS\\DATA", "C:\\BBS", 255, 254));

  // The installer leaves the terminal's modes alone.
  termios modes{};
  ASSERT_TRUE(s.TerminalModes(modes));
  EXPECT_EQ(modes.c_lflag & (ECHO | ICANON), tcflag_t(ECHO | ICANON));
}

// WWIV 5 empties the instance's temp directory between calls, so a file
// written there is gone by the first call: the closing screen gives the
// command lines that keep it in a directory of its own.
TEST(InstallerTerminal, ClosingScreenForADirectoryTheBoardEmpties) {
  TempDir t;
  t.Mkdir("wwiv/e/1/temp");
  t.Mkdir("wwiv/gfiles");
  t.Mkdir("wwiv/data");
  const std::string w = fs::canonical(t.Path()).string() + "/wwiv";
  PtySession s(InstallerOnTerminal(t.Path()));
  for (const std::string &answer : {w + "/e/1/temp\r", w + "/gfiles\r", w + "/data\r",
                                    std::string("255\r"), std::string("254\r")}) {
    ASSERT_WAIT_FOR(s, ": " + kWhite);
    ASSERT_TRUE(s.Send(answer));
  }
  EXPECT_EQ(s.WaitExit(), 0) << s.Transcript();
  const std::string &out = s.Output();
  const std::string closing = kGrey + kClear + "BRAVIK is configured: " + w +
                              "/e/1/temp/BRAVIK.QNC\r\n"
                              "\r\n"
                              "WWIV 5 empties " +
                              w +
                              "/e/1/temp between calls and writes\r\n"
                              "CHAIN.TXT there just before it runs a door, so this file will be "
                              "gone. Keep the\r\n"
                              "configuration in a directory of its own:\r\n"
                              "\r\n"
                              "   bravinst --bbs " +
                              w + "/e/1/temp --gfiles " + w +
                              "/gfiles \\\r\n"
                              "       --data " +
                              w +
                              "/data --sysop-level 255 --cosysop-level 254 \\\r\n"
                              "       --into " +
                              w +
                              "/bravik/node1\r\n"
                              "\r\n"
                              "and register the door in your board's setup as a program that "
                              "runs at\r\n"
                              "each logon, a standard I/O (stdio) door started with that "
                              "directory:\r\n"
                              "\r\n"
                              "   bravik " +
                              w +
                              "/bravik/node%N      (%N: the instance number)\r\n"
                              "\r\n"
                              "WWIV 5: in wwiv.ini, LOGON_CMD = that command line and "
                              "SPAWNOPT[LOGON] = STDIO\r\n"
                              "(plain STDIO: with BINARY a caller who hangs up leaves the node "
                              "busy), or a\r\n"
                              "chain in ChainEdit (//CE) with Exec Mode STDIO.\r\n"
                              "The manual page bravik(1), section BOARDS, says where each "
                              "board's guide is.\r\n";
  ASSERT_NE(out.find(kGrey + kClear), std::string::npos) << Escape(out);
  // The terminal's own output processing puts a CR before each LF it passes.
  std::string seen = out.substr(out.rfind(kGrey + kClear));
  for (std::size_t at; (at = seen.find("\r\r\n")) != std::string::npos;)
    seen.erase(at, 1);
  EXPECT_EQ(Escape(seen), Escape(closing));
  // The five answers were written all the same, where the sysop said.
  EXPECT_EQ(t.Read("wwiv/e/1/temp/BRAVIK.QNC"),
            ConfigRecord(w + "/gfiles", w + "/data", w + "/e/1/temp", 255, 254));
}

// A fresh WWIV 5 board has no instance directory before its first call: the
// file cannot be made there, and the sysop learns where to keep it. A door's
// command line longer than ChainEdit keeps is said to be.
TEST(InstallerRecord, WwivHintsOnAFreshBoardAndALongCommandLine) {
  TempDir t;
  const std::string w = fs::canonical(t.Path()).string() + "/wwiv";
  const std::string deep = w + "/" + std::string(50, 'd');
  t.Mkdir("wwiv/gfiles");
  t.Mkdir("wwiv/" + std::string(50, 'd') + "/e/2/temp");
  const struct {
    std::string Root, Node;
    std::vector<std::string> Lines, Absent;
  } cases[] = {
      {w,
       "1",
       {"Uh oh, Error in configuring..\r\n\r\nWWIV 5 makes " + w +
            "/e/1/temp only for a call, writes CHAIN.TXT\r\n"
            "there just before it runs a door and empties it after the call. Keep the\r\n"
            "configuration in a directory of its own:\r\n",
        "       --into " + w + "/bravik/node1\r\n",
        "   bravik " + w + "/bravik/node%N      (%N: the instance number)\r\n",
        "SPAWNOPT[LOGON] = STDIO\r\n"},
       {"BINARY\r\n", "That is"}},
      {deep,
       "2",
       {"BRAVIK is configured: " + deep + "/e/2/temp/BRAVIK.QNC\r\n",
        "   bravik " + deep + "/bravik/node%N      (%N: the instance number)\r\n" + "That is " +
            std::to_string(("bravik " + deep + "/bravik/node%N").size()) +
            " characters; WWIV's ChainEdit keeps 79 of a command line and cuts\r\n"
            "the rest without a word: there, give the door a directory with a shorter "
            "path.\r\n"},
       {"Uh oh"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Root);
    const std::string bbs = c.Root + "/e/" + c.Node + "/temp";
    PipedRun r = RunInstaller(Answers(bbs, w + "/gfiles", w + "/data", "255\n254\n"));
    EXPECT_EQ(r.Code, 0);
    for (const std::string &line : c.Lines)
      EXPECT_NE(r.Output.find(line), std::string::npos) << Escape(line) << "\nin\n" << r.Output;
    for (const std::string &text : c.Absent)
      EXPECT_EQ(r.Output.find(text), std::string::npos) << Escape(text) << "\nin\n" << r.Output;
  }
}

TEST(InstallerTerminal, CtrlDAtAPromptEndsWithoutAFile) {
  TempDir t;
  t.Mkdir("bbs");
  PtySession s(InstallerOnTerminal(t.Path()));
  ASSERT_WAIT_FOR(s, "Enter full path for BBS: ");
  ASSERT_TRUE(s.Send("C:\\BBS\r"));
  ASSERT_WAIT_FOR(s, "Enter full path for GFILES: ");
  ASSERT_TRUE(s.Send("\x04"));
  EXPECT_EQ(s.WaitExit(), 100) << s.Transcript();
  // The report stands on a line of its own below the prompt.
  Screen scr(80, 25);
  scr.Feed(s.Output());
  EXPECT_EQ(scr.Text(1, 7, 29), "Enter full path for GFILES:  ") << scr.Dump();
  EXPECT_TRUE(IsRunErrorLine(scr.Text(1, 8, 31), 100)) << scr.Dump();
  EXPECT_EQ(scr.CursorRow(), 9);
  EXPECT_TRUE(t.Files().empty());
}

} // namespace
