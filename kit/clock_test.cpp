#include "kit/clock.h"

#include <gtest/gtest.h>

#include "kit/session.h"
#include "tests/support/unit.h"

namespace {

TEST(ClockTest, ClockSecondsAddsUpTheParts) {
  FakeReset();
  Fake.Time = {13, 5, 7, 25};
  EXPECT_DOUBLE_EQ(ClockSeconds(), 47107.25);
}

TEST(ClockTest, SecondsLeftCorrectsTheStartOnceAfterMidnight) {
  FakeReset();
  Fake.Time = {23, 59, 0, 0};
  DoorInit();
  DoorSession.SecondsAtStart = 1200;
  Fake.Time = {0, 1, 0, 0};
  EXPECT_DOUBLE_EQ(SecondsLeft(), 1080);
  EXPECT_DOUBLE_EQ(DoorSession.StartClock, -60);
  Fake.Time = {0, 2, 0, 0};
  EXPECT_DOUBLE_EQ(SecondsLeft(), 1020);
  EXPECT_DOUBLE_EQ(DoorSession.StartClock, -60);
  EXPECT_EQ(TimeLeftText(), "00:17:00");
}

TEST(ClockTest, Formatting) {
  struct {
    double Seconds;
    const char *Text;
  } hms[] = {{3725.9, "01:02:05"}, {59.99, "00:00:59"}, {0, "00:00:00"},
             {360000, "100:00:00"}, {-75, "00:-1:-15"}, {1e30, "596523:14:07"}};
  for (const auto &c : hms)
    EXPECT_EQ(FormatHMS(c.Seconds), c.Text) << c.Seconds;

  struct {
    int N, Width;
    const char *Text;
  } pads[] = {{7, 2, "07"}, {1995, 2, "1995"}, {-5, 3, "-05"}, {-5, 2, "-5"}, {-15, 2, "-15"},
              {0, 1, "0"}};
  for (const auto &c : pads)
    EXPECT_EQ(ZeroPad(c.N, static_cast<std::uint8_t>(c.Width)), c.Text) << c.N;

  EXPECT_EQ(IntToStr(-32768), "-32768");
  EXPECT_EQ(IntToStr(0), "0");
  FakeReset();
  Fake.Date = {1995, 7, 4, 2};
  EXPECT_EQ(DateString(), "07/04/1995");
}

TEST(ClockTest, LooseVal) {
  struct {
    const char *Text;
    int Value;
  } cases[] = {{"2400", 2400}, {" 300", 300}, {"12x", 12},  {"KB", 0},       {"", 0},
               {"   ", 0},     {"-7", -7},    {"$10", 16},  {"70000", 4464}, {"1 2", 1}};
  for (const auto &c : cases)
    EXPECT_EQ(LooseVal(c.Text), c.Value) << c.Text;
}

TEST(ClockTest, UserTagUpperCasesOnlyAsciiLetters) {
  FakeReset();
  DoorSession.UserAlias = "Jo Smith";
  DoorSession.UserNumber = 12;
  EXPECT_EQ(UserTag(), "JO SMITH #12");
  DoorSession.UserAlias = "\x84ke";
  EXPECT_EQ(UserTag(), "\x84KE #12");
}

class SysopLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    FakeReset();
    DoorSession.GFilesDir = dir_.Path() + "/";
    DoorSession.SysopLogPath = dir_.Path() + "/TODAY.LOG";
    SysopLogBind("TODAY.LOG");
  }
  TempDir dir_;
};

TEST_F(SysopLogTest, WhoIsLogged) {
  struct {
    bool Sysop, Remote, Logged;
  } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}, {false, true, true}};
  for (const auto &c : cases) {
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
  DoorSession.SysopLogPath = dir_.Path() + "TODAY.LOG";
  SysopLogBind("TODAY.LOG");
  dir_.Write("TODAY.LOG", "");
  SysopLog("found");
  EXPECT_EQ(dir_.Read("TODAY.LOG"), "found\r\n");
}

} // namespace
