// Whole calls of the real door: every screen after the welcome, byte for
// byte, and what the message file, the news file and the sysop log hold
// afterwards.
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/call.h"
#include "support/records.h"

using namespace std::chrono_literals;

namespace {

const std::vector<std::string> kDefaultLines = {"[No Message]", "[No Message]", "[No Message]",
                                                "[No Message]", "[No Message]"};
const std::vector<std::string> kOldLines = {"m1 first", "m2 second", "m3 third", "m4 fourth",
                                            "m5 fifth"};

const std::string kNoMessage = Goto(1, 22) + "               No Message entered..           \r\n";
const std::string kSysopPrompt = "[C,D,K,W,?]: ";
// The end of a call on a board without news.
const std::string kNoNews =
    "[Checking for news]  \r\n" + kLightGreen + "[No News available] \r\n" + kGrey;

// The one entry of dir whose name is name in any letter case; "" when none.
std::string FindNoCase(const std::string &dir, const std::string &name) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
  };
  std::string found;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (lower(n) == lower(name)) {
      EXPECT_TRUE(found.empty()) << "two spellings of " << name << " in " << dir;
      found = dir + "/" + n;
    }
  }
  return found;
}

// From the messages question through a "no" and the pause, to the news check.
::testing::AssertionResult DeclineAndPause(Call &call) {
  if (!call.Key("n"))
    return ::testing::AssertionFailure() << "key not sent";
  ::testing::AssertionResult r = call.Next("N\r\n" + kNoMessage + PausePrompt());
  if (!r || !call.Key(" "))
    return r;
  return call.Next(PauseErase() + kGreen + "\r\n");
}

std::string MessagePath(const TempBoard &b) { return b.GFiles() + "/Message.QND"; }
std::string Log(const TempBoard &b) { return b.Read(b.GFiles() + "/TODAY.LOG"); }

} // namespace

// A fresh board: the default record is made, five "[No Message]" lines are
// shown, and with no news file there is no news.
TEST(Call, FirstCallerOnFreshBoard) {
  TempBoard b;
  b.SetUp(Caller{});
  Call call(b);
  ASSERT_TRUE(call.SkipWelcome());
  ASSERT_NEXT(call, MessagesScreen(kDefaultLines));
  ASSERT_TRUE(DeclineAndPause(call));
  ASSERT_NEXT(call, kNoNews);
  EXPECT_EQ(call.End(), 0);

  const std::string file = b.Read(MessagePath(b));
  MessageFields m = ParseMessage(file);
  EXPECT_EQ(m.Size, 1282u) << Show(m);
  EXPECT_EQ(m.Index, 1) << Show(m);
  EXPECT_EQ(m.Lines, kDefaultLines) << Show(m);
  EXPECT_EQ(FindNoCase(b.GFiles(), "NEWS.QND"), "") << "the bulletin made a news file";
  EXPECT_EQ(Log(b), "");
}

// The new message goes in at the bottom and the oldest drops off; the file
// that held two records holds one afterwards. The file on disk is spelt in
// small letters: the door finds it and replaces it under that name.
TEST(Call, SavesMessage) {
  TempBoard b;
  b.SetUp(Caller{});
  b.Write(b.GFiles() + "/message.qnd", MessageRecord(kOldLines, 7, 'z') + std::string(1282, 'x'));
  Call call(b);
  ASSERT_TRUE(call.SkipWelcome());
  ASSERT_NEXT(call, MessagesScreen(kOldLines));
  ASSERT_TRUE(call.Key("q"));
  ASSERT_TRUE(call.Key("y"));
  ASSERT_NEXT(call, "Y\r\n\r\n" + kWhite + "Enter Message [71 chars]: \r\n");
  ASSERT_TRUE(call.Key("Hello\t therx\be\r"));
  ASSERT_NEXT(call, "Hello therx\b \be\r\n");
  ASSERT_NEXT(call, "\r\nIs this what you want? [Y/N]: ");
  ASSERT_TRUE(call.Key("Y"));
  ASSERT_NEXT(call, "Y\r\n\r\nSaving...\r\nSaved...\r\n" + PausePrompt());
  ASSERT_TRUE(call.Key("\r"));
  ASSERT_NEXT(call, PauseErase() + kGreen + "\r\n" + kNoNews);
  EXPECT_EQ(call.End(), 0);

  EXPECT_EQ(FindNoCase(b.GFiles(), "Message.QND"), b.GFiles() + "/message.qnd");
  MessageFields m = ParseMessage(b.Read(b.GFiles() + "/message.qnd"));
  EXPECT_EQ(m.Size, 1282u) << Show(m);
  EXPECT_EQ(m.Index, 1) << Show(m);
  const std::vector<std::string> want = {"m2 second", "m3 third", "m4 fourth", "m5 fifth",
                                         "Hello there"};
  EXPECT_EQ(m.Lines, want) << Show(m);
  EXPECT_EQ(Log(b), " - Changed Next User Message..\r\n");
}

// A "no" at the confirmation keeps the file as it was, byte for byte; the
// log still notes the change that was begun.
TEST(Call, DeclinedMessageLeavesFileAlone) {
  TempBoard b;
  b.SetUp(Caller{});
  const std::string old = MessageRecord(kOldLines, 7, '\xEE');
  b.Write(MessagePath(b), old);
  Call call(b);
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  ASSERT_TRUE(call.Key("Y"));
  ASSERT_TRUE(call.SkipPast("Enter Message [71 chars]: \r\n"));
  ASSERT_TRUE(call.Key("never mind\r"));
  ASSERT_NEXT(call, "never mind\r\n\r\nIs this what you want? [Y/N]: ");
  ASSERT_TRUE(call.Key("n"));
  ASSERT_NEXT(call, "N\r\n" + PausePrompt());
  ASSERT_TRUE(call.Key("k"));
  ASSERT_NEXT(call, PauseErase() + kGreen + "\r\n" + kNoNews);
  EXPECT_EQ(call.End(), 0);
  EXPECT_EQ(b.Read(MessagePath(b)), old);
  EXPECT_EQ(Log(b), " - Changed Next User Message..\r\n");
}

namespace {

struct SysopCase {
  const char *Name;
  int IsSysop, IsRemote;
  bool Logs;
};

// Names the case in test listings.
void PrintTo(const SysopCase &k, std::ostream *os) { *os << k.Name; }

class SysopMode : public ::testing::TestWithParam<SysopCase> {};

} // namespace

// Help, D with N and Y, K with N and Y, then C; the files afterwards, and
// the log unless the sysop sits at the board's own keyboard.
TEST_P(SysopMode, HelpDeleteKillContinue) {
  const SysopCase &k = GetParam();
  TempBoard b;
  Caller c;
  c.SecLevel = 255;
  c.Sysop = k.IsSysop;
  c.Remote = k.IsRemote;
  b.SetUp(c);
  const std::string old = MessageRecord(kOldLines, 7);
  b.Write(MessagePath(b), old);

  Call call(b);
  ASSERT_TRUE(call.SkipWelcome());
  ASSERT_NEXT(call, MessagesScreen(kOldLines));
  ASSERT_TRUE(DeclineAndPause(call));
  ASSERT_NEXT(call, "Sysop Mode Activated...\r\n" + kLightGreen + kSysopPrompt);

  ASSERT_TRUE(call.Key("?"));
  ASSERT_NEXT(call, "?\r\n" + kYellow +
                        " Bravik 2.2 by Tamsolt //  [Sysop Help Commands] \r\n\r\n" + kWhite +
                        " [?]  This Help \r\n [C]  Continue without change \r\n" +
                        " [D]  Delete Next User Message\r\n [K]  Kill News\r\n" +
                        " [W]  Write New News\r\n\r\n" + kLightGreen + kSysopPrompt);

  const std::string ask_delete =
      kYellow + "\r\nDelete Next User Messages? " + kLightGreen + "[Y/N]: ";
  ASSERT_TRUE(call.Key("xd"));
  ASSERT_NEXT(call, "D\r\n" + ask_delete);
  ASSERT_TRUE(call.Key("n"));
  ASSERT_NEXT(call, "N\r\n" + kBlinkRed + "Aborted..\r\n" + kWhite + "\r\n" + kSysopPrompt);
  EXPECT_EQ(b.Read(MessagePath(b)), old) << "D answered with N changed the file";

  ASSERT_TRUE(call.Key("D"));
  ASSERT_NEXT(call, "D\r\n" + ask_delete);
  ASSERT_TRUE(call.Key("Y"));
  ASSERT_NEXT(call, "Y\r\n" + kSysopPrompt);

  const std::string ask_kill = "\r\n" + kYellow + "Kill News " + kLightBlue + "[Y/N]: ";
  ASSERT_TRUE(call.Key("k"));
  ASSERT_NEXT(call, "K\r\n" + ask_kill);
  ASSERT_TRUE(call.Key("N"));
  ASSERT_NEXT(call, "N\r\n" + kSysopPrompt);
  EXPECT_EQ(FindNoCase(b.GFiles(), "NEWS.QND"), "") << "K answered with N made a news file";

  ASSERT_TRUE(call.Key("K"));
  ASSERT_NEXT(call, "K\r\n" + ask_kill);
  ASSERT_TRUE(call.Key("y"));
  ASSERT_NEXT(call, "Y\r\n" + kBlinkRed + "News has been killed.\r\n\r\n\r\n" + kLightGreen +
                        kSysopPrompt);

  ASSERT_TRUE(call.Key("c"));
  ASSERT_NEXT(call, "C\r\nContinuing...\r\n[Checking for news]  \r\n" + kWhite + kLightGreen +
                        "[No News Available]\r\n" + kGrey);
  EXPECT_EQ(call.End(), 0);

  MessageFields m = ParseMessage(b.Read(MessagePath(b)));
  EXPECT_EQ(m.Size, 1282u) << Show(m);
  EXPECT_EQ(m.Index, 7) << "D writes the Index it loaded; " << Show(m);
  for (const std::string &l : m.Lines)
    EXPECT_EQ(l, "No Message") << Show(m);

  const std::string news_path = FindNoCase(b.GFiles(), "NEWS.QND");
  ASSERT_NE(news_path, "");
  NewsFields n = ParseNews(b.Read(news_path));
  EXPECT_EQ(n.Size, 3851u);
  EXPECT_EQ(n.Date, "KILLED");
  for (const std::string &l : n.Lines)
    EXPECT_EQ(l, "");

  EXPECT_EQ(Log(b), k.Logs
                        ? "Deleted Next User Message\r\nKilled the News..\r\nKilled the News..\r\n"
                        : "");
}

INSTANTIATE_TEST_SUITE_P(LogRule, SysopMode,
                         ::testing::Values(SysopCase{"RemoteSysop", 1, 1, true},
                                           SysopCase{"LocalSysop", 1, 0, false},
                                           SysopCase{"LocalNonSysop", 0, 0, true}),
                         [](const auto &info) { return std::string(info.param.Name); });

// W: a line longer than the width passes its last word on to the next line,
// "/s" ends the input; the bulletin then offers the issue just written.
TEST(Call, SysopWritesNewsAndReadsIt) {
  TempBoard b;
  Caller c;
  c.SecLevel = 254;
  b.SetUp(c);
  const std::string today = TodayText();
  Call call(b);
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  ASSERT_TRUE(call.Key("n"));
  ASSERT_TRUE(call.SkipPast(PausePrompt()));
  ASSERT_TRUE(call.Key(" "));
  ASSERT_TRUE(call.SkipPast(kSysopPrompt));

  ASSERT_TRUE(call.Key("w"));
  ASSERT_NEXT(call, "W\r\n" + Goto(1, 1) + kCode0 + "\x1b[2J" + kYellow + "Write News\r\n" +
                        kWhite + "Date: " + today + "\r\n" + Rule(20) + "\r\n" +
                        "Enter Text [/s to save]: \r\n\r\n");
  ASSERT_TRUE(call.Key("Short first line\r"));
  ASSERT_NEXT(call, "Short first line\r\n");
  // 74 characters, a blank, and a word whose fourth letter is the 79th.
  std::string long_line;
  for (int i = 0; i < 14; ++i)
    long_line += "news ";
  long_line += "news";
  ASSERT_EQ(long_line.size(), 74u);
  ASSERT_TRUE(call.Key(long_line + " wordflow\r"));
  ASSERT_NEXT(call, long_line + " word\b\b\b\b    \r\nwordflow\r\n");
  ASSERT_TRUE(call.Key("/s\r"));
  ASSERT_NEXT(call, "/s\r\n" + kLightGreen + "Saving..\r\nSaved...\r\n");

  ASSERT_NEXT(call, "[Checking for news]  \r\n" + kWhite +
                        "Read Test Board news, issue date: " + today + "? " + kCyan + "[Y/N]: ");
  ASSERT_TRUE(call.Key("y"));
  ASSERT_NEXT(call, "Y\r\n" + FramedIssue(today, {"Short first line", long_line, "wordflow"}));
  ASSERT_TRUE(call.Key("."));
  ASSERT_NEXT(call, PauseErase() + "\r\n\r\n" + kGrey);
  EXPECT_EQ(call.End(), 0);

  const std::string path = FindNoCase(b.GFiles(), "NEWS.QND");
  ASSERT_NE(path, "");
  NewsFields n = ParseNews(b.Read(path));
  EXPECT_EQ(n.Size, 3851u);
  EXPECT_EQ(n.Date, today);
  std::vector<std::string> want = {"Short first line", long_line, "wordflow", "END"};
  want.resize(15);
  EXPECT_EQ(n.Lines, want);
  EXPECT_EQ(Log(b), "Wrote News..\r\n[BRAVIK] = Read the News..\r\n");
}

namespace {

// An issue with an "END" line in the middle; the bytes after each text are
// not zero.
std::string IssueWithEnd(int date_len = -1) {
  return NewsRecord("12/01/2026", {"Line one", "  Line two  ", "END", "Hidden line"}, 'q',
                    date_len);
}

} // namespace

TEST(Call, ReadsNewsUpToEndLine) {
  TempBoard b;
  b.SetUp(Caller{});
  const std::string news = IssueWithEnd();
  b.Write(b.GFiles() + "/NEWS.QND", news);
  Call call(b);
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  ASSERT_TRUE(DeclineAndPause(call));
  ASSERT_NEXT(call, "[Checking for news]  \r\n" + kWhite +
                        "Read Test Board news, issue date: 12/01/2026? " + kCyan + "[Y/N]: ");
  ASSERT_TRUE(call.Key("Y"));
  ASSERT_NEXT(call, "Y\r\n" + FramedIssue("12/01/2026", {"Line one", "  Line two  "}));
  ASSERT_TRUE(call.Key("z"));
  ASSERT_NEXT(call, PauseErase() + "\r\n\r\n" + kGrey);
  EXPECT_EQ(call.End(), 0);
  EXPECT_EQ(b.Read(b.GFiles() + "/NEWS.QND"), news);
  EXPECT_EQ(Log(b), "[BRAVIK] = Read the News..\r\n");
}

TEST(Call, SkipsNews) {
  TempBoard b;
  b.SetUp(Caller{});
  b.Write(b.GFiles() + "/NEWS.QND", IssueWithEnd());
  Call call(b);
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  ASSERT_TRUE(DeclineAndPause(call));
  ASSERT_TRUE(call.SkipPast("issue date: 12/01/2026? " + kCyan + "[Y/N]: "));
  ASSERT_TRUE(call.Key("n"));
  ASSERT_NEXT(call, "N\r\n" + kWhite + "\r\n" + kGrey);
  EXPECT_EQ(call.End(), 0);
  EXPECT_EQ(Log(b), "[BRAVIK] = Skipped the News..\r\n");
}

// A date whose length byte says 200 shows its 10 stored characters and
// nothing of the lines behind it.
TEST(Call, OversizeDateLengthIsClamped) {
  TempBoard b;
  b.SetUp(Caller{});
  b.Write(b.GFiles() + "/NEWS.QND", IssueWithEnd(200));
  Call call(b);
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  ASSERT_TRUE(DeclineAndPause(call));
  ASSERT_TRUE(call.SkipPast("[Checking for news]  \r\n"));
  ASSERT_NEXT(call, kWhite + "Read Test Board news, issue date: 12/01/2026? " + kCyan + "[Y/N]: ");
  ASSERT_TRUE(call.Key("y"));
  ASSERT_NEXT(call, "Y\r\n" + FramedIssue("12/01/2026", {"Line one", "  Line two  "}));
}

// Two nodes share one GFILES directory; both callers confirm their message
// at the same moment, and both messages are in the file afterwards.
TEST(Call, TwoNodesSaveAtOnce) {
  TempBoard node1, node2;
  node1.SetUp(Caller{});
  node2.Write("BRAVIK.QNC", ConfigRecord(node1.GFiles(), node2.Data(), node2.Path(), 255, 254));
  Caller c2;
  c2.Alias = "Second Caller";
  c2.GFilesLine = node1.GFiles() + "/";
  node2.WriteChain(c2);
  node1.Write(MessagePath(node1), MessageRecord(kOldLines, 1));

  Call a(node1), z(node2);
  for (auto [call, text] : {std::pair{&a, "from node one"}, std::pair{&z, "from node two"}}) {
    ASSERT_TRUE(call->SkipPast("[Y/N]: "));
    ASSERT_TRUE(call->Key("y"));
    ASSERT_TRUE(call->SkipPast("Enter Message [71 chars]: \r\n"));
    ASSERT_TRUE(call->Key(std::string(text) + "\r"));
    ASSERT_TRUE(call->SkipPast("Is this what you want? [Y/N]: "));
  }
  ASSERT_TRUE(a.Key("Y"));
  ASSERT_TRUE(z.Key("Y"));
  for (Call *call : {&a, &z}) {
    ASSERT_TRUE(call->SkipPast("Saved...\r\n" + PausePrompt()));
    ASSERT_TRUE(call->Key(" "));
    ASSERT_NEXT(*call, PauseErase() + kGreen + "\r\n" + kNoNews);
    EXPECT_EQ(call->End(), 0);
  }

  MessageFields m = ParseMessage(node1.Read(MessagePath(node1)));
  EXPECT_EQ(m.Size, 1282u) << Show(m);
  EXPECT_EQ(m.Index, 1);
  EXPECT_EQ(m.Lines[0], "m3 third") << Show(m);
  EXPECT_EQ(m.Lines[1], "m4 fourth") << Show(m);
  EXPECT_EQ(m.Lines[2], "m5 fifth") << Show(m);
  std::vector<std::string> last = {m.Lines[3], m.Lines[4]};
  std::sort(last.begin(), last.end());
  EXPECT_EQ(last, (std::vector<std::string>{"from node one", "from node two"})) << Show(m);
  EXPECT_EQ(FindNoCase(node2.GFiles(), "Message.QND"), "");
}
