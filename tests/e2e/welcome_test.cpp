// The welcome and status screen of the real door: the byte stream against the
// hand-written golden files of the three kinds of caller, the page as an ANSI terminal
// shows it, and the access lines and verdicts of the status panel.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "golden_call.h"
#include "support/board.h"
#include "support/bytes.h"
#include "support/call.h"
#include "support/records.h"
#include "support/run_error.h"
#include "support/screen.h"

using namespace std::chrono_literals;

namespace {

// How the caller's terminal and the board take colour.
struct Dialect {
  const char *Name;
  bool Ansi;
  bool Wwiv;
  const char *Golden;      // the welcome screen, in BRAVIK_GOLDEN_DIR
  std::string PausePrompt; // as this caller gets it
};

// Names the case in test listings.
void PrintTo(const Dialect &k, std::ostream *os) { *os << k.Name; }

class WelcomeDialect : public ::testing::TestWithParam<Dialect> {};

} // namespace

// The whole screen, byte for byte, up to the verdict; then the pause prompt
// after the messages in the same dialect, and the call to its end.
TEST_P(WelcomeDialect, StreamIsTheGoldenScreen) {
  const Dialect &d = GetParam();
  ASSERT_STRNE(BRAVIK_FAKETIME_LIB, "") << "libfaketime (Debian package faketime) is needed";
  TempBoard b;
  Caller c = GoldenCaller();
  c.Ansi = d.Ansi ? 1 : 0;
  b.SetUp(c);
  std::vector<std::string> env = FrozenClock();
  if (d.Wwiv)
    env.push_back("BBS=WWIV 4.24");
  // The clock is frozen by a preloaded library, which only the dynamically
  // linked twin of the door takes.
  Call call(DoorOptions(kDoorDynamicBin, b, env));
  // The messages from last users start at column 5 of row 15.
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  const std::string &out = call.Session().Output();
  const std::size_t end = out.find(Goto(5, 15));
  ASSERT_NE(end, std::string::npos) << call.Session().Transcript();
  EXPECT_TRUE(MatchesGolden(std::string(BRAVIK_GOLDEN_DIR) + "/" + d.Golden, out.substr(0, end)));

  ASSERT_TRUE(call.Key("n"));
  ASSERT_TRUE(call.SkipPast(Goto(1, 22) + "               No Message entered..           \r\n"));
  ASSERT_NEXT(call, d.PausePrompt);
  ASSERT_TRUE(call.Key(" "));
  ASSERT_NEXT(call, PauseErase());
  EXPECT_EQ(call.Session().WaitExit(), 0) << call.Session().Transcript();

  const std::string &all = call.Session().Output();
  if (!d.Ansi) {
    // A plain terminal gets no colour at all and no clearing sequence.
    EXPECT_FALSE(HasCsi(all, "mJC")) << Escape(all);
    EXPECT_EQ(all.find('\x03'), std::string::npos);
  } else if (!d.Wwiv) {
    EXPECT_EQ(all.find('\x03'), std::string::npos) << "heart code sent to a board that is not WWIV";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, WelcomeDialect,
    ::testing::Values(Dialect{"AnsiCaller", true, false, "welcome-ansi.ans",
                              "\x1b[24;36H\x1b[0;0;35m\x1b[40m[Press Any Key]\x1b[0;0;37m\x1b[40m"},
                      Dialect{"WwivBoard", true, true, "welcome-wwiv.ans",
                              "\x1b[24;36H\x03"
                              "3[Press Any Key]\x03"
                              "0"},
                      Dialect{"PlainCaller", false, false, "welcome-plain.ans",
                              "\x1b[24;36H[Press Any Key]"}),
    [](const auto &info) { return std::string(info.param.Name); });

// The same screen as the caller's ANSI terminal shows it.
TEST(Welcome, ScreenLayout) {
  TempBoard b;
  b.SetUp(GoldenCaller());
  Call call(b);
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  Screen scr;
  scr.Feed(call.Session().Output());
  SCOPED_TRACE(scr.Dump());

  struct Corner {
    int Col, Row;
    unsigned Byte;
  };
  const Corner corners[] = {
      {4, 2, 0xC9},  {76, 2, 0xBB},  {4, 14, 0xC8}, {76, 14, 0xBC}, // the outer frame
      {4, 15, 0xC9}, {76, 15, 0xBB}, {4, 21, 0xC8}, {76, 21, 0xBC}, // the lower frame
      {5, 5, 0xC9},  {40, 5, 0xBB},  {5, 9, 0xC8},  {40, 9, 0xBC},  // the dates frame
  };
  for (const Corner &k : corners) {
    EXPECT_EQ(scr.Cell(k.Col, k.Row), k.Byte) << "corner at " << k.Col << "," << k.Row;
    // The outer and lower frames in code 7 (light blue), the dates frame in
    // code 1 (light cyan).
    bool dates_frame = k.Row >= 5 && k.Row <= 9;
    EXPECT_EQ(PcColor(scr.Fg(k.Col, k.Row)), dates_frame ? 11 : 9) << k.Col << "," << k.Row;
  }
  EXPECT_EQ(scr.Text(5, 2, 1), "\xCD");
  EXPECT_EQ(scr.Text(4, 3, 1), "\xBA");
  EXPECT_EQ(scr.Text(76, 13, 1), "\xBA");
  EXPECT_EQ(scr.Text(49, 2, 27), Rule(27));
  EXPECT_EQ(scr.Text(41, 7, 9), std::string(9, ' ')) << "the dates frame stops at column 40";

  EXPECT_EQ(scr.Text(5, 2, 45), "\xCD[BRAVIK v3.01 By Tamsolt  Quendry Software]\xCD");
  EXPECT_EQ(PcColor(scr.Fg(6, 2)), 14);
  EXPECT_EQ(PcColor(scr.Fg(7, 2)), 15);
  EXPECT_EQ(PcColor(scr.Fg(14, 2)), 9);
  EXPECT_EQ(PcColor(scr.Fg(32, 2)), 7);
  EXPECT_EQ(PcColor(scr.Fg(48, 2)), 14);

  EXPECT_EQ(scr.Text(6, 3, 23), " Welcome to: Test Board");
  EXPECT_EQ(PcColor(scr.Fg(19, 3)), 10);
  EXPECT_EQ(scr.Text(6, 4, 26), "      Hello, JO SMITH #12!");
  EXPECT_EQ(PcColor(scr.Fg(19, 4)), 14);
  EXPECT_EQ(scr.Text(6, 6, 25), "    Last Call: 12/20/2026");
  EXPECT_EQ(scr.Text(6, 8, 25), "     Today is: " + TodayText());

  EXPECT_EQ(scr.Text(40, 4, 21), "Your amount of time: ");
  const int shown = HmsSeconds(scr.Text(61, 4, 8));
  EXPECT_TRUE(shown >= 5015 && shown <= 5025) << scr.Text(61, 4, 8);
  EXPECT_EQ(PcColor(scr.Fg(61, 4)), 9);

  EXPECT_EQ(scr.Text(50, 7, 18), "      Status      ");
  EXPECT_EQ(PcColor(scr.Fg(56, 7)), 9);
  EXPECT_EQ(PcColor(scr.Bg(56, 7)), 1);

  EXPECT_EQ(scr.Text(47, 8, 24), "[You have normal access]");
  EXPECT_EQ(PcColor(scr.Fg(47, 8)), 12);
  EXPECT_TRUE(scr.Blink(47, 8));

  EXPECT_EQ(scr.Text(45, 9, 27), "[Your file activity is bad]");
  EXPECT_EQ(PcColor(scr.Fg(45, 9)), 2);
  EXPECT_EQ(PcColor(scr.Fg(46, 9)), 10);
  EXPECT_FALSE(scr.Blink(46, 9));

  EXPECT_EQ(scr.Text(6, 11, 27), "You have downloaded 7 files");
  EXPECT_EQ(scr.Text(6, 12, 23), "Which is 1234k in total");
  EXPECT_EQ(scr.Text(46, 11, 25), "You have uploaded 3 files");
  EXPECT_EQ(scr.Text(46, 12, 22), "Which is 567k in total");
  EXPECT_EQ(PcColor(scr.Fg(46, 11)), 15);
}

namespace {

struct AccessCase {
  const char *Name;
  int SysopLevel, CoSysopLevel, SecLevel;
  std::string Row8; // from column 47
  std::string Row9; // from column 1
};

// Names the case in test listings.
void PrintTo(const AccessCase &k, std::ostream *os) { *os << k.Name; }

class AccessLine : public ::testing::TestWithParam<AccessCase> {};

} // namespace

// What the access line says, and where, for the levels of the configuration.
TEST_P(AccessLine, ShowsTheMatchingTexts) {
  const AccessCase &k = GetParam();
  TempBoard b;
  Caller c;
  c.SecLevel = k.SecLevel;
  b.SetUp(c, k.SysopLevel, k.CoSysopLevel);
  Call call(b);
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  Screen scr;
  scr.Feed(call.Session().Output());
  // Row 8 right of the dates frame up to the outer frame; row 9 up to the
  // verdict.
  std::string row8 = k.Row8 + std::string(29 - k.Row8.size(), ' ') + "\xBA";
  EXPECT_EQ(scr.Text(47, 8, 30), row8) << scr.Dump();
  std::string row9 = k.Row9.empty() ? "   \xBA\xC8" : k.Row9;
  EXPECT_EQ(scr.Text(1, 9, static_cast<int>(row9.size())), row9) << scr.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Levels, AccessLine,
    ::testing::Values(
        AccessCase{"Normal", 255, 254, 10, "[You have normal access]", ""},
        AccessCase{"Normal253", 255, 254, 253, "[You have normal access]", ""},
        AccessCase{"CoSysop", 255, 254, 254, "[You have Co-Sysop Access]", ""},
        AccessCase{"Sysop", 255, 254, 255, "[You have Sysop Access]", ""},
        AccessCase{"BothAtOneLevel", 200, 200, 200, "[You have Co-Sysop Access]",
                   "[You have Sysop Access]"},
        AccessCase{"NormalAndSysop", 100, 200, 100, "[You have normal access]",
                   "[You have Sysop Access]"},
        AccessCase{"NoneBetweenLevels", 255, 100, 150, "", ""},
        AccessCase{"NegativeLevels", -1, -1, 0, "", ""},
        AccessCase{"NegativeCoSysopNotNormal", 255, -1, 255, "[You have Sysop Access]", ""},
        AccessCase{"LevelsAbove255NeverEqual", 511, 256, 255, "[You have normal access]", ""}),
    [](const auto &info) { return std::string(info.param.Name); });

namespace {

struct VerdictCase {
  const char *Name;
  int UploadK, Uploads, DownloadK, Downloads;
  const char *Verdict;
  const char *UpK; // the upload total as the panel shows it
};

// Names the case in test listings.
void PrintTo(const VerdictCase &k, std::ostream *os) { *os << k.Name; }

class Verdict : public ::testing::TestWithParam<VerdictCase> {};

} // namespace

TEST_P(Verdict, ComparesKilobytesAsSignedNumbers) {
  const VerdictCase &k = GetParam();
  TempBoard b;
  Caller c;
  c.UploadK = k.UploadK;
  c.Uploads = k.Uploads;
  c.DownloadK = k.DownloadK;
  c.Downloads = k.Downloads;
  b.SetUp(c);
  Call call(b);
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  Screen scr;
  scr.Feed(call.Session().Output());
  std::string verdict = std::string("[Your file activity is ") + k.Verdict + "]";
  EXPECT_EQ(scr.Text(45, 9, static_cast<int>(verdict.size())), verdict) << scr.Dump();
  std::string up = std::string("Which is ") + k.UpK + "k in total";
  EXPECT_EQ(scr.Text(46, 12, static_cast<int>(up.size())), up) << scr.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Totals, Verdict,
    ::testing::Values(VerdictCase{"NewCaller", 0, 0, 0, 0, "good", "0"},
                      VerdictCase{"Equal", 500, 1, 500, 9, "good", "500"},
                      VerdictCase{"MoreFilesFewerKilobytes", 99, 10, 100, 1, "bad", "99"},
                      VerdictCase{"NegativeUploads", -5, 0, 3, 0, "bad", "-5"},
                      VerdictCase{"BothNegative", -5, 0, -10, 0, "good", "-5"},
                      VerdictCase{"WrapsTo16Bits", 40000, 0, 0, 0, "bad", "-25536"}),
    [](const auto &info) { return std::string(info.param.Name); });
