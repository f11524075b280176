// The door started with a drop file named on its command line, and the
// options that give what the drop files do not carry.
#include <gtest/gtest.h>

#include "door/startup.h"
#include "kit/line.h"
#include "kit/session.h"
#include "tests/support/unit.h"

namespace {

class DropFileStartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    FakeReset();
    gfiles_ = board_.Mkdir("gfiles");
    board_.Write("BRAVIK.QNC", ConfigRecord(gfiles_, "", board_.Path(), 255, 254));
    // The board directory's CHAIN.TXT, of another caller: --dropfile stands in its place.
    board_.Write("CHAIN.TXT", ChainLines(DefaultChain(gfiles_ + "/")));
  }
  // Runs the door with the options before the board directory.
  int Run(std::vector<std::string> options, std::string keys = "nx") {
    Fake.Args = {"bravik"};
    Fake.Args.insert(Fake.Args.end(), options.begin(), options.end());
    Fake.Args.push_back(board_.Path());
    Fake.Keys = std::move(keys);
    return RunDoor();
  }
  bool Shows(std::string_view text) const { return Fake.Output.find(text) != std::string::npos; }
  TempDir board_;
  std::string gfiles_;
};

std::vector<std::string> With(std::vector<std::string> l, std::size_t line, std::string text) {
  l[line - 1] = std::move(text);
  return l;
}

// The welcome screen's name, level and time as each drop file gives them.
TEST_F(DropFileStartupTest, WelcomeScreenFromEveryFormat) {
  struct {
    const char *File;
    std::vector<std::string> Lines;
    std::string Eol;
    std::string Hello, Board, Time;
    int Level;
  } cases[] = {
      {"DOOR.SYS", DoorSysLines(), "\r\n", "NIGHT OWL #77!", "", "01:30:00", 100},
      {"door.sys", FirstLines(DoorSysLines(), 31), "\n", "JO SMITH #77!", "", "01:30:00", 100},
      {"DOOR32.SYS", Door32Lines(0, 0), "\r\n", "NIGHT OWL #77!", "Test BBS", "01:30:00", 100},
      {"door32.sys", Door32Lines(2, -1), "\r\n", "NIGHT OWL #77!", "Test BBS", "01:30:00", 100},
      {"door32.sys", With(With(Door32Lines(0, 0), 4, "WWIV 5.9.0"), 9, "480"), "\n",
       "NIGHT OWL #77!", "WWIV 5.9.0", "00:08:00", 100},
      {"DORINFO1.DEF", DorInfoLines(), "\n", "NIGHT OWL #0!", "Test BBS", "01:30:00", 100},
      {"dorinfo1.def", FirstLines(DorInfoLines(), 10), "\r\n", "NIGHT OWL #0!", "Test BBS",
       "00:00:00", 0},
      {"Chain.Txt", DefaultChain(gfiles_ + "/"), "\n", "JO SMITH #12!", "Test Board", "01:00:00",
       10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.File);
    SetUp();
    board_.Write(std::string("drop/") + c.File, ChainLines(c.Lines, c.Eol));
    EXPECT_EQ(Run({"--dropfile", board_.File(std::string("drop/") + c.File)}), 0);
    EXPECT_TRUE(Shows(" Welcome to: \x1b[0;1;32m\x1b[40m" + c.Board + "\r\n"))
        << Escape(Fake.Output);
    EXPECT_TRUE(Shows(c.Hello + "\r\n")) << Escape(Fake.Output);
    EXPECT_TRUE(Shows("Your amount of time: \x1b[0;1;34m" + c.Time + "\r\n"))
        << Escape(Fake.Output);
    EXPECT_EQ(DoorSession.SecLevel, c.Level);
    EXPECT_TRUE(Shows("[You have normal access]"));
  }
}

// A level is taken whole from the drop files that give levels beyond 255 (a
// level that wrapped at 8 bits would make 510 a sysop): without
// --sysop-mode-level, sysop mode is for 254 and 255 alone, as on the DOS
// door's scale; with it, for every level from N on. A negative level or one
// too large to hold opens nothing. CHAIN.TXT keeps the low 8 bits its boards
// expect.
TEST_F(DropFileStartupTest, LevelsAreKeptWholeForSysopMode) {
  struct {
    const char *Level;
    std::vector<std::string> Options;
    bool Sysop;
    int Kept;
  } cases[] = {
      {"255", {}, true, 255},
      {"254", {}, true, 254},
      {"253", {}, false, 253},
      {"510", {}, false, 510},
      {"766", {}, false, 766},
      {"65534", {}, false, 65534},
      {"510", {"--sysop-mode-level", "254"}, true, 510},
      {"766", {"--sysop-mode-level", "1000"}, false, 766},
      {"65534", {"--sysop-mode-level", "65535"}, false, 65534},
      {"-1", {}, false, -1},
      {"-1", {"--sysop-mode-level", "-5"}, false, -1},
      {"300", {"--sysop-mode-level", "300"}, true, 300},
      {"299", {"--sysop-mode-level", "300"}, false, 299},
      {"65535", {"--sysop-mode-level", "65535"}, true, 65535},
      {"99999999999", {"--sysop-mode-level", "0"}, false, INT32_MIN},
  };
  for (const auto &c : cases) {
    for (const char *file : {"DOOR.SYS", "DOOR32.SYS", "DORINFO1.DEF"}) {
      SCOPED_TRACE(std::string(file) + " level " + c.Level);
      SetUp();
      std::vector<std::string> lines = std::string(file) == "DOOR.SYS"     ? DoorSysLines()
                                       : std::string(file) == "DOOR32.SYS" ? Door32Lines(0, 0)
                                                                           : DorInfoLines();
      const std::size_t level_line = std::string(file) == "DOOR.SYS"     ? 15
                                     : std::string(file) == "DOOR32.SYS" ? 8
                                                                         : 11;
      lines[level_line - 1] = c.Level;
      board_.Write(std::string("drop/") + file, ChainLines(lines));
      std::vector<std::string> options = c.Options;
      options.insert(options.end(), {"--dropfile", board_.File(std::string("drop/") + file)});
      EXPECT_EQ(Run(options, "nxC"), 0);
      EXPECT_EQ(DoorSession.SecLevel, c.Kept);
      EXPECT_EQ(Shows("Sysop Mode Activated..."), c.Sysop) << Escape(Fake.Output);
    }
  }
  // CHAIN.TXT: 510 is 254 there, as its boards (which stay within 0-255) expect.
  SetUp();
  std::vector<std::string> chain = DefaultChain(gfiles_ + "/");
  chain[10] = "510";
  board_.Write("CHAIN.TXT", ChainLines(chain));
  EXPECT_EQ(Run({}, "nxC"), 0);
  EXPECT_EQ(DoorSession.SecLevel, 254);
  EXPECT_TRUE(Shows("Sysop Mode Activated..."));
}

TEST_F(DropFileStartupTest, ADropFileTheDoorCannotReadEndsTheStartUp) {
  for (std::string path : {board_.File("DOOR32.SYS"), board_.File("EXITINFO.BBS")}) {
    SCOPED_TRACE(path);
    SetUp();
    board_.Write("EXITINFO.BBS", "1\r\n");
    EXPECT_EQ(Run({"--dropfile", path}), 0);
    EXPECT_EQ(Fake.Output, "Parameter file not found.\r\n");
  }
}

// Which line the door takes and how it speaks it: line 2's socket whatever
// line 1 says, spoken as the board of line 4 speaks it unless --socket says;
// a local call's line 2 that names no socket leaves standard input and
// output; a socket that cannot carry the call is the drop file's fault.
TEST_F(DropFileStartupTest, Door32LineByItsLinesAndSocket) {
  const std::string wwiv = "WWIV 5.9.0", sync = "Synchronet BBS for Linux Version 3.22a";
  struct {
    const char *Name;
    int CommType, Handle;
    std::string Board;
    std::vector<std::string> Options;
    int Socket; // the caller's line; -1: standard input and output, -2: the drop file's fault
    bool Telnet;
    std::string Logged; // the system log's reason for the fault
  } cases[] = {
      {"a board's telnet socket", 2, 5, "Test BBS", {}, 5, true, ""},
      {"WWIV: local on line 1, its socket on line 2", 0, 5, wwiv, {}, 5, true, ""},
      {"a serial line 1 with a socket on line 2", 1, 5, "Test BBS", {}, 5, true, ""},
      {"Synchronet's own pair", 2, 5, sync, {}, 5, false, ""},
      {"Synchronet, told telnet", 2, 5, sync, {"--socket", "telnet"}, 5, true, ""},
      {"an unknown board, told raw", 2, 5, "Test BBS", {"--socket", "RAW"}, 5, false, ""},
      {"a local call whose line 2 names no socket", 0, 7, wwiv, {}, -1, false, ""},
      {"--socket on standard input and output",
       2,
       -1,
       "Test BBS",
       {"--socket", "raw"},
       -1,
       false,
       ""},
      {"a handle that is no socket",
       2,
       9,
       "Test BBS",
       {},
       -2,
       false,
       "DOOR32.SYS line 2: descriptor 9 is not a socket"},
      {"a listening socket under line 1's 0",
       0,
       6,
       wwiv,
       {},
       -2,
       false,
       "DOOR32.SYS line 2: descriptor 6 is a listening socket, not a connection (DOOR32.SYS "
       "names the caller's socket there, whatever line 1 says)"},
      {"a listening socket under comm type 2",
       2,
       6,
       "Test BBS",
       {},
       -2,
       false,
       "DOOR32.SYS line 2: descriptor 6 is a listening socket, not a connection (DOOR32.SYS "
       "comm type 2 names the caller's socket)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    Fake.OpenSocket = 5;
    Fake.ListeningSocket = 6;
    board_.Write("DOOR32.SYS", ChainLines(With(Door32Lines(c.CommType, c.Handle), 4, c.Board)));
    std::vector<std::string> options = c.Options;
    options.insert(options.end(), {"--dropfile", board_.File("DOOR32.SYS")});
    EXPECT_EQ(Run(options), 0);
    if (c.Socket == -2) {
      EXPECT_EQ(Fake.Output, "Parameter file not found.\r\n");
      EXPECT_EQ(Fake.CallerSocket, -1);
      ASSERT_EQ(Fake.SystemLog.size(), 1u);
      EXPECT_NE(Fake.SystemLog[0].find(c.Logged), std::string::npos) << Fake.SystemLog[0];
      continue;
    }
    EXPECT_TRUE(Shows("[You have normal access]")) << Escape(Fake.Output);
    EXPECT_EQ(Fake.CallerSocket, c.Socket);
    EXPECT_EQ(CallerLine().Socket, c.Socket);
    EXPECT_EQ(CallerLine().Telnet, c.Telnet);
    EXPECT_EQ(DoorSession.IsRemote, c.Socket >= 0 || c.CommType != 0);
  }
}

// --charset auto asks the caller's terminal over the socket: its answer comes
// through telnet, which may put a command in the middle of it.
TEST_F(DropFileStartupTest, CharsetAutoOnADoor32Socket) {
  const std::string answer = "\xFF\xFB\x1F\x1b[1;\xFF\xF1"
                             "2R";
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "code page 437");
    SetUp();
    Fake.OpenSocket = 5;
    board_.Write("DOOR32.SYS", ChainLines(Door32Lines(2, 5)));
    std::string keys = answer + "nx";
    if (!utf8)
      keys[keys.size() - 4] = '3';
    Fake.PollableKeys = answer.size();
    EXPECT_EQ(Run({"--charset", "auto", "--dropfile", board_.File("DOOR32.SYS")}, keys), 0);
    EXPECT_EQ(CallerLine().Utf8Out, utf8);
    EXPECT_EQ(Shows("\x1b[2;4H╔═"), utf8);
    EXPECT_EQ(FakeKeysLeft(), 0u);
  }
}

TEST_F(DropFileStartupTest, BoardSysopAndLogFromTheCommandLine) {
  board_.Write("DOOR32.SYS", ChainLines(Door32Lines(0, 0)));
  board_.Write("bravik.log", "");
  EXPECT_EQ(Run({"--dropfile", board_.File("DOOR32.SYS"), "--board=My Board", "--sysop",
                 "Sam Sysop", "--log", board_.File("bravik.log")},
                "yhi\rnx"),
            0);
  EXPECT_TRUE(Shows(" Welcome to: \x1b[0;1;32m\x1b[40mMy Board\r\n")) << Escape(Fake.Output);
  EXPECT_EQ(DoorSession.SysopName, "Sam Sysop");
  EXPECT_EQ(board_.Read("bravik.log"), " - Changed Next User Message..\r\n");
  // Without --log these formats log nothing.
  SetUp();
  EXPECT_EQ(Run({"--dropfile", board_.File("DOOR32.SYS")}, "yhi\rnx"), 0);
  EXPECT_EQ(DoorSession.SysopLogPath, "");
  EXPECT_EQ(board_.Read("bravik.log"), " - Changed Next User Message..\r\n");
}

TEST_F(DropFileStartupTest, SysopModeLevel) {
  struct {
    int Level;
    std::vector<std::string> Options;
    bool Sysop;
  } cases[] = {
      {99, {"--sysop-mode-level", "90"}, true}, // a Synchronet sysop
      {90, {"--sysop-mode-level=90"}, true},
      {89, {"--sysop-mode-level", "90"}, false},
      {99, {}, false},
      {253, {}, false},
      {254, {}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Level);
    SetUp();
    auto lines = DefaultChain(gfiles_ + "/");
    lines[10] = std::to_string(c.Level);
    board_.Write("CHAIN.TXT", ChainLines(lines));
    EXPECT_EQ(Run(c.Options, c.Sysop ? "nxc" : "nx"), 0);
    EXPECT_EQ(Shows("Sysop Mode Activated..."), c.Sysop);
    EXPECT_EQ(FakeKeysLeft(), 0u);
  }
}

} // namespace
