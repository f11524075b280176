#include "door/startup.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "door/state.h"
#include "kit/init.h"
#include "kit/session.h"
#include "tests/support/unit.h"

namespace {

class StartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    FakeReset();
    gfiles_ = board_.Mkdir("gfiles");
    Fake.Args = {"bravik", board_.Path()};
  }
  void WriteConfig(int sysop = 255, int cosysop = 254) {
    board_.Write("BRAVIK.QNC", ConfigRecord(gfiles_, "", board_.Path(), sysop, cosysop));
  }
  TempDir board_;
  std::string gfiles_;
};

TEST_F(StartupTest, ConfigurationFailures) {
  const std::string usage = "Usage:   BRAVIK  [Path of BBS: C:\\BBS] \r\n"
                            "Please note the config file is located in your main BBS dir.\r\n"
                            "\r\n";
  const std::string error2 = "Error #2: I cannot find BRAVIK.QNC\r\n"
                             "To Test Locally, type in BRAVIK C:\\{Path of BBS} \r\n";
  struct {
    const char *Name;
    bool Arg;
    int ConfigSize; // -1: no file
    std::string Output;
  } cases[] = {
      {"no argument", false, 774, usage},
      {"no configuration file", true, -1, "Error: Cannot Find BRAVIK.QNC\r\n"},
      {"empty configuration file", true, 0, error2},
      {"773 bytes", true, 773, error2},
      {"774 bytes, then no drop file", true, 774, "Parameter file not found.\r\n"},
      {"longer file, only 774 bytes count", true, 900, "Parameter file not found.\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    if (!c.Arg)
      Fake.Args = {"bravik"};
    unlink(board_.File("BRAVIK.QNC").c_str());
    if (c.ConfigSize >= 0) {
      std::string cfg = ConfigRecord(gfiles_, "", board_.File("nowhere"), 255, 254);
      cfg.resize(static_cast<std::size_t>(c.ConfigSize), 'Z');
      board_.Write("BRAVIK.QNC", cfg);
    }
    EXPECT_EQ(RunDoor(), 0);
    EXPECT_EQ(Escape(Fake.Output), Escape(c.Output));
  }
}

// Words before the board directory that begin with "--" are options: help
// and version end the door at once where they stand, one it does not know or
// one given twice ends it with 2 and the usage, and "--" lets a directory of
// any name through.
TEST_F(StartupTest, CommandLineOptions) {
  const std::string usage = "Usage: bravik [OPTION]... BOARD-DIRECTORY\r\n";
  struct {
    std::vector<std::string> Args;
    int Code;
    std::string Begins;
  } cases[] = {
      {{"--help"}, 0, usage},
      {{"--help", "--version", "DIR"}, 0, usage},
      {{"--version"}, 0, "bravik "},
      {{"--bogus", "DIR"}, 2, "bravik: unknown option --bogus\r\n" + usage},
      {{"--help=yes"}, 2, "bravik: option --help takes no value\r\n" + usage},
      {{"--sysop-mode-level", "high", "DIR"},
       2,
       "bravik: option --sysop-mode-level: 'high' is not a whole number\r\n" + usage},
      {{"--log", std::string(81, 'x'), "DIR"},
       2,
       "bravik: option --log: the path is longer than 80 bytes\r\n" + usage},
      {{"--dropfile="}, 2, "bravik: option --dropfile needs a file\r\n" + usage},
      {{"--board", "A", "--board=B", "DIR"},
       2,
       "bravik: option --board is given twice\r\n" + usage},
      {{"--sysop-mode-level", "high", "--help", "--bogus"}, 0, usage},
      {{"--bogus", "--help"}, 2, "bravik: unknown option --bogus\r\n" + usage},
      {{"--", "--help"}, 0, "Error: Cannot Find BRAVIK.QNC\r\n"},
      {{"DIR", "--help"}, 0, "Parameter file not found.\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Escape(c.Args[0] + " " + (c.Args.size() > 1 ? c.Args[1] : "")));
    SetUp();
    WriteConfig();
    Fake.Args = {"bravik"};
    for (const std::string &a : c.Args)
      Fake.Args.push_back(a == "DIR" ? board_.Path() : a);
    EXPECT_EQ(RunDoor(), c.Code);
    EXPECT_EQ(Escape(Fake.Output.substr(0, c.Begins.size())), Escape(c.Begins));
    EXPECT_TRUE(Fake.Output.ends_with("\r\n")) << Escape(Fake.Output);
  }
}

TEST_F(StartupTest, DropFileComesFromTheConfiguredBbsPath) {
  TempDir other;
  board_.Write("BRAVIK.QNC", ConfigRecord(gfiles_, "anything", other.Path(), 255, 254));
  board_.Write("CHAIN.TXT", "not read\r\n");
  auto lines = DefaultChain(gfiles_ + "/");
  other.Write("CHAIN.TXT", ChainLines(lines));
  const int code = RunCode([] {
    DoorInit();
    DoorStartup();
  });
  ASSERT_EQ(code, -1) << Escape(Fake.Output);
  EXPECT_EQ(DoorSession.UserAlias, "Jo Smith");
  EXPECT_EQ(DoorSession.PauseText, "[Press Any Key]");
  EXPECT_EQ(TodayStr, "12/22/2026");
  EXPECT_EQ(Config.SysopLevel, 255);
  EXPECT_EQ(Config.CoSysopLevel, 254);
  EXPECT_EQ(Fake.Output, "\r\n");
}

TEST_F(StartupTest, DosStylePathsFindTheLinuxFiles) {
  // The sysop typed the paths with backslashes and in capitals.
  std::string bbs = board_.Path() + "\\";
  std::string up = board_.Path();
  board_.Write("bravik.qnc", ConfigRecord(up + "\\GFILES", "", up, 255, 254));
  Fake.Args = {"bravik", bbs};
  board_.Write("chain.txt", ChainLines(DefaultChain(up + "\\GFILES\\"), "\n"));
  board_.Write("gfiles/today.log", "");
  Fake.Keys = "yhi\rnx";
  EXPECT_EQ(RunDoor(), 0);
  EXPECT_TRUE(board_.Exists("gfiles/Message.QND"));
  EXPECT_EQ(board_.Read("gfiles/today.log"), " - Changed Next User Message..\r\n");
}

TEST_F(StartupTest, SysopModeFromLevel254WhateverTheConfigurationSays) {
  struct {
    int Level, SysopLevel, CoSysopLevel;
    bool Sysop;
  } cases[] = {{253, 253, 253, false},
               {254, 255, 254, true},
               {255, 100, 50, true},
               {0, 0, 0, false},
               {254, 10, 10, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Level);
    SetUp();
    WriteConfig(c.SysopLevel, c.CoSysopLevel);
    auto lines = DefaultChain(gfiles_ + "/");
    lines[10] = std::to_string(c.Level);
    board_.Write("CHAIN.TXT", ChainLines(lines));
    Fake.Keys = c.Sysop ? "nxc" : "nx";
    EXPECT_EQ(RunDoor(), 0);
    EXPECT_EQ(Fake.Output.find("Sysop Mode Activated...") != std::string::npos, c.Sysop);
    // The door's last bytes are the news bulletin's normal colours.
    EXPECT_TRUE(Fake.Output.ends_with("[No News available] \r\n\x1b[0;0;37m\x1b[40m"))
        << Escape(Fake.Output.substr(Fake.Output.size() - 40));
    EXPECT_EQ(FakeKeysLeft(), 0u);
  }
}

} // namespace
