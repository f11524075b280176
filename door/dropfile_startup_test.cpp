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

TEST_F(DropFileStartupTest, ADropFileTheDoorCannotReadEndsTheStartUp) {
  for (std::string path : {board_.File("DOOR32.SYS"), board_.File("EXITINFO.BBS")}) {
    SCOPED_TRACE(path);
    SetUp();
    board_.Write("EXITINFO.BBS", "1\r\n");
    EXPECT_EQ(Run({"--dropfile", path}), 0);
    EXPECT_EQ(Fake.Output, "Parameter file not found.\r\n");
  }
}

// The socket a DOOR32.SYS names becomes the caller's line at start-up; one
// that is not a socket of the door's is the drop file's fault.
TEST_F(DropFileStartupTest, Door32SocketBecomesTheCallersLine) {
  const struct {
    int Handle;
    int CallerSocket;   // -1: the call stays on standard input and output
    std::string Shows;  // in the door's output
    std::string Logged; // in its one line of the system log; "": no line
  } cases[] = {
      {5, 5, "[You have normal access]", ""},
      {-1, -1, "[You have normal access]", ""},
      {9, -1, "Parameter file not found.\r\n", "DOOR32.SYS line 2: descriptor 9 is not a socket"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Handle);
    SetUp();
    Fake.OpenSocket = 5;
    board_.Write("DOOR32.SYS", ChainLines(Door32Lines(2, c.Handle)));
    EXPECT_EQ(Run({"--dropfile", board_.File("DOOR32.SYS")}), 0);
    EXPECT_EQ(Fake.CallerSocket, c.CallerSocket);
    EXPECT_EQ(CallerLine().Telnet, c.CallerSocket >= 0);
    EXPECT_TRUE(Shows(c.Shows)) << Escape(Fake.Output);
    if (c.Logged.empty()) {
      EXPECT_TRUE(Fake.SystemLog.empty());
    } else {
      ASSERT_EQ(Fake.SystemLog.size(), 1u);
      EXPECT_NE(Fake.SystemLog[0].find(c.Logged), std::string::npos) << Fake.SystemLog[0];
    }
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
