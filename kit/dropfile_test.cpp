/*
 * Runs ReadDropFile on real files in a temporary directory and checks what reaches DoorSession,
 * the returned DropLineRec and the fake platform's output and log. Most tests go through Read,
 * which writes the lines under a given name and turns a faked exit into a number to compare. The
 * fakes and DoorSession are shared by the whole program, so tests that read in a loop reset the
 * fakes before each case.
 */
#include "kit/dropfile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "kit/session.h"
#include "tests/support/unit.h"

namespace {

class DropFileTest : public ::testing::Test {
protected:
  void SetUp() override { FakeReset(); }
  // Reads the lines as the drop file of that name; the exit code, or -1 when
  // the reader returned normally.
  int Read(const std::string &name, const std::vector<std::string> &lines,
           std::string_view eol = "\r\n") {
    dir_.Write(name, ChainLines(lines, eol));
    return ReadAt(dir_.File(name));
  }
  // The fake platform ends the door by throwing FakeExit, which lets a test go on after a fatal
  // error. -1 stays distinct from the codes expected here, 0 and 106. The DropLineRec is dropped,
  // so the socket test calls ReadDropFile itself.
  int ReadAt(const std::string &path) {
    try {
      ReadDropFile(path);
      return -1;
    } catch (const FakeExit &e) {
      return e.Code;
    }
  }
  TempDir dir_;
};

std::vector<std::string> With(std::vector<std::string> l, std::size_t line, std::string text) {
  l[line - 1] = std::move(text);
  return l;
}

TEST_F(DropFileTest, EveryFormatFillsTheCallRecord) {
  struct Case {
    const char *Name;
    std::string File;
    std::vector<std::string> Lines;
    std::string Eol;
    std::string Alias, RealName, System, Sysop, LastOn;
    int SecLevel;
    double Seconds;
    bool Ansi, Remote;
    int UserNumber, Node;
    int Uploads, Downloads, UploadK, DownloadK;
  } cases[] = {
      {"DOOR.SYS, 52 lines", "DOOR.SYS", DoorSysLines(), "\r\n", "Night Owl", "Jo Smith", "",
       "Sam Sysop", "12/20/26", 100, 5400, true, true, 77, 2, 3, 4, 512, 1024},
      {"door.sys, the short form of 31 lines, LF", "door.sys", FirstLines(DoorSysLines(), 31), "\n",
       "Jo Smith", "Jo Smith", "", "", "12/20/26", 100, 5400, true, true, 77, 2, 3, 4, 0, 0},
      {"DOOR.SYS at the board's keyboard, no graphics, no alias", "DOOR.SYS",
       With(With(With(DoorSysLines(), 1, "COM0:"), 20, "NG"), 36, ""), "\r\n", "Jo Smith",
       "Jo Smith", "", "Sam Sysop", "12/20/26", 100, 5400, false, false, 77, 2, 3, 4, 512, 1024},
      {"DOOR32.SYS, local", "DOOR32.SYS", Door32Lines(0, 0), "\r\n", "Night Owl", "Jo Smith",
       "Test BBS", "", "", 100, 5400, true, false, 77, 2, 0, 0, 0, 0},
      {"door32.sys as ENiGMA writes it: telnet, handle -1", "door32.sys", Door32Lines(2, -1),
       "\r\n", "Night Owl", "Jo Smith", "Test BBS", "", "", 100, 5400, true, true, 77, 2, 0, 0, 0,
       0},
      {"door32.sys as WWIV 5.9 writes it: seconds on line 9", "door32.sys",
       With(With(Door32Lines(0, 0), 4, "WWIV 5.9.0"), 9, "480"), "\n", "Night Owl", "Jo Smith",
       "WWIV 5.9.0", "", "", 100, 480, true, false, 77, 2, 0, 0, 0, 0},
      {"DOOR32.SYS of a board named for WWIV: minutes", "DOOR32.SYS",
       With(Door32Lines(2, -1), 4, "WWIV Nostalgia BBS"), "\r\n", "Night Owl", "Jo Smith",
       "WWIV Nostalgia BBS", "", "", 100, 5400, true, true, 77, 2, 0, 0, 0, 0},
      {"DOOR32.SYS that ends after line 8, LF", "Door32.Sys", FirstLines(Door32Lines(0, 0), 8),
       "\n", "Night Owl", "Jo Smith", "Test BBS", "", "", 100, 0, false, false, 77, 0, 0, 0, 0, 0},
      {"DORINFO1.DEF", "DORINFO1.DEF", DorInfoLines(), "\r\n", "NIGHT OWL", "NIGHT OWL", "Test BBS",
       "SAM SYSOP", "", 100, 5400, true, true, 0, 1, 0, 0, 0, 0},
      {"dorinfo3.def, one name written twice, local, LF", "dorinfo3.def",
       With(With(With(DorInfoLines(), 4, "0"), 7, "NIGHTOWL"), 8, "NIGHTOWL"), "\n", "NIGHTOWL",
       "NIGHTOWL", "Test BBS", "SAM SYSOP", "", 100, 5400, true, false, 0, 3, 0, 0, 0, 0},
  };
  // The directory outlives each case, so door.sys is read while DOOR.SYS still lies beside it; the
  // spelling asked for must be the one opened.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    FakeReset();
    // A failed read ends the test here, since the fields below would then tell nothing; the output
    // shows which error it was.
    ASSERT_EQ(Read(c.File, c.Lines, c.Eol), -1) << Escape(Fake.Output);
    const DoorSessionRec &s = DoorSession;
    EXPECT_EQ(s.UserAlias, c.Alias);
    EXPECT_EQ(s.RealName, c.RealName);
    EXPECT_EQ(s.SystemName, c.System);
    EXPECT_EQ(s.SysopName, c.Sysop);
    EXPECT_EQ(s.LastOn, c.LastOn);
    EXPECT_EQ(s.SecLevel, c.SecLevel);
    EXPECT_DOUBLE_EQ(s.SecondsAtStart, c.Seconds);
    EXPECT_EQ(s.HasAnsi, c.Ansi);
    EXPECT_EQ(s.IsRemote, c.Remote);
    EXPECT_FALSE(s.IsSysop);
    EXPECT_EQ(s.UserNumber, c.UserNumber);
    EXPECT_EQ(s.Node, c.Node);
    EXPECT_EQ(s.Uploads, c.Uploads);
    EXPECT_EQ(s.Downloads, c.Downloads);
    EXPECT_EQ(s.UploadK, c.UploadK);
    EXPECT_EQ(s.DownloadK, c.DownloadK);
    EXPECT_EQ(s.SysopLogPath, ""); // none of these names a log
    // No caller's socket has been set and nothing has been printed: reading a drop file leaves the
    // line alone.
    EXPECT_EQ(Fake.CallerSocket, -1);
    EXPECT_EQ(Fake.Output, "");
  }
}

TEST_F(DropFileTest, ChainTxtByAnyNameIsReadAsAlways) {
  ASSERT_EQ(Read("chain.txt", DefaultChain(dir_.Path() + "/"), "\n"), -1);
  EXPECT_EQ(DoorSession.UserAlias, "Jo Smith");
  EXPECT_EQ(DoorSession.Downloads, 2);
  // Unlike the other formats, CHAIN.TXT names a log, and its path must not be cleared. The
  // expected path is cut at 80 characters because a temporary directory's name may make it longer
  // than the session keeps.
  EXPECT_EQ(DoorSession.SysopLogPath.Str(), (dir_.Path() + "/TODAY.LOG").substr(0, 80));
}

// The reader names the descriptor of line 2 whatever line 1 says (WWIV 5 for
// Linux writes 0 there), whether line 1 promises a socket, and how the board
// of line 4 speaks it; the choice of the caller's line is the start-up's.
// Handle 0 is standard input and output, as -1 is.
TEST_F(DropFileTest, Door32SocketHandle) {
  struct {
    int CommType, Handle;
    const char *Board;
    int Socket;
    bool Promised;
    SocketSpeech Speech;
  } cases[] = {
      {2, 5, "Test BBS", 5, true, SocketSpeech::Telnet},
      {0, 5, "WWIV 5.9.0", 5, false, SocketSpeech::Telnet},
      {1, 5, "Test BBS", 5, false, SocketSpeech::Telnet},
      {2, 5, "Synchronet BBS for Linux Version 3.22a", 5, true, SocketSpeech::Raw},
      {2, 0, "Test BBS", -1, false, SocketSpeech::Telnet},
      {2, -1, "Test BBS", -1, false, SocketSpeech::Telnet},
      {0, 0, "WWIV 5.9.0", -1, false, SocketSpeech::Telnet},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.CommType) + " " + std::to_string(c.Handle) + " " + c.Board);
    FakeReset();
    Fake.OpenSocket = 5;
    dir_.Write("DOOR32.SYS", ChainLines(With(Door32Lines(c.CommType, c.Handle), 4, c.Board)));
    DropLineRec line = ReadDropFile(dir_.File("DOOR32.SYS"));
    EXPECT_EQ(line.Socket, c.Socket);
    EXPECT_EQ(line.Promised, c.Promised);
    EXPECT_EQ(line.Speech, c.Speech);
    // Where is set only together with a socket.
    if (c.Socket >= 0) {
      EXPECT_EQ(line.Where, dir_.File("DOOR32.SYS") + " line 2");
    }
    // The reader only reports the number; taking the socket over is left to its caller.
    EXPECT_EQ(Fake.CallerSocket, -1);
    EXPECT_EQ(Fake.Output, "");
  }
}

TEST_F(DropFileTest, FilesTheDoorCannotRead) {
  // Building the table already creates the directory DOOR.SYS. DOOR32.SYS is never written, which
  // makes it the missing one.
  struct {
    const char *Name;
    std::string Path;
    std::string LogHas;
  } cases[] = {
      {"missing", dir_.File("DOOR32.SYS"), "No such file or directory"},
      {"a directory", dir_.Mkdir("DOOR.SYS"), "DOOR.SYS"},
      {"a FIFO", dir_.File("DORINFO1.DEF"), "DORINFO1.DEF"},
      {"a name of no format the door knows", dir_.File("CALLINFO.BBS"),
       "no drop file the door knows by its name"},
  };
  // The file exists and can be read, so its name alone is the reason for the refusal.
  dir_.Write("CALLINFO.BBS", "1\r\n");
  // Nobody writes to this FIFO, so an open that waited for a writer would hang the test.
  ASSERT_EQ(mkfifo(dir_.File("DORINFO1.DEF").c_str(), 0600), 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    FakeReset();
    // ReadAt is used because Read would first write an ordinary file at the path. The exit code is
    // 0 even though the door could not start.
    EXPECT_EQ(ReadAt(c.Path), 0);
    EXPECT_EQ(Fake.Output, "Parameter file not found.\r\n");
    std::string log;
    for (const std::string &line : Fake.SystemLog)
      log += line + "\n";
    // The caller sees the same message in each case; only the system log tells the reasons apart.
    // Its lines are joined so that the text may stand in any entry.
    EXPECT_NE(log.find(c.LogHas), std::string::npos) << log;
  }
}

TEST_F(DropFileTest, ALineWithoutItsNumberIsRunTimeError106) {
  // Line by line: the word names its own line, and an empty line is 0
  // (the next line's value is not taken, as CHAIN.TXT's reader would).
  EXPECT_EQ(Read("DOOR32.SYS", With(Door32Lines(0, 0), 8, "Sysop")), 106);
  EXPECT_TRUE(Fake.Output.starts_with("Runtime error 106 at ")) << Escape(Fake.Output);
  ASSERT_FALSE(Fake.SystemLog.empty());
  EXPECT_NE(Fake.SystemLog.back().find("DOOR32.SYS line 8: \"Sysop\" is not a number"),
            std::string::npos)
      << Fake.SystemLog.back();
  // Clears the error output and log of the first read before the second.
  FakeReset();
  ASSERT_EQ(Read("DOOR32.SYS", With(Door32Lines(0, 0), 8, "")), -1);
  EXPECT_EQ(DoorSession.SecLevel, 0);
  EXPECT_DOUBLE_EQ(DoorSession.SecondsAtStart, 5400);
}

} // namespace
