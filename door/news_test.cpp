#include "door/news.h"

#include <gtest/gtest.h>

#include "tests/support/door_fixture.h"

namespace {

using NewsTest = DoorFixture;
const std::string kRule = "\xCD";
std::string Rule(std::size_t n) { return std::string(n, '\xCD'); }

TEST_F(NewsTest, MissingAndKilledFiles) {
  EXPECT_EQ(Run(ShowNews, ""), -1);
  EXPECT_EQ(Escape(Fake.Output),
            Escape("[Checking for news]  \r\n\x1b[0;1;32m\x1b[40m[No News available] "
                   "\r\n\x1b[0;0;37m\x1b[40m"));
  board_.Write(Gf("NEWS.QND"), NewsRecord("KILLED", {}));
  Fake.Output.clear();
  EXPECT_EQ(Run(ShowNews, ""), -1);
  EXPECT_EQ(Escape(Fake.Output),
            Escape("[Checking for news]  \r\n\x1b[0;1;37m\x1b[40m\x1b[0;1;32m\x1b[40m"
                   "[No News Available]\r\n\x1b[0;0;37m\x1b[40m"));
  EXPECT_EQ(Log(), "");
  // The test is exact: "killed" is an ordinary date.
  board_.Write(Gf("NEWS.QND"), NewsRecord("killed", {"x"}));
  Fake.Output.clear();
  Run(ShowNews, "n");
  EXPECT_NE(Fake.Output.find("issue date: killed? "), std::string::npos);
}

TEST_F(NewsTest, ReadingTheFramedIssueStopsAtEnd) {
  board_.Write(Gf("news.qnd"), NewsRecord("12/01/2026", {"First", "Second", "END", "hidden"}));
  EXPECT_EQ(Run(ShowNews, "yk"), -1);
  std::string rub;
  for (int i = 0; i < 15; ++i)
    rub += "\x08 \x08";
  std::string want =
      "[Checking for news]  \r\n\x1b[0;1;37m\x1b[40m"
      "Read Test Board news, issue date: 12/01/2026? \x1b[0;0;36m\x1b[40m[Y/N]: Y\r\n"
      "\x1b[0;1;33m\x1b[40m\r\n" +
      Rule(2) + "[\x1b[0;1;36m\x1b[40mNews Letter\x1b[0;1;33m\x1b[40m]" + Rule(64) +
      "\r\n\x1b[0;1;37m\x1b[40mDate: 12/01/2026\r\n\x1b[0;1;33m\x1b[40m" + Rule(16) +
      "\r\n\r\n\x1b[0;1;37m\x1b[40mFirst\r\nSecond\r\n\r\n\x1b[0;1;33m\x1b[40m" + Rule(79) +
      "\r\n\x1b[0;1;32m\x1b[40m[-End of news-]\r\n"
      "\x1b[24;36H\x1b[0;0;35m\x1b[40m[Press Any Key]\x1b[0;0;37m\x1b[40m" +
      rub + "\r\n\r\n\x1b[0;0;37m\x1b[40m";
  EXPECT_EQ(Escape(Fake.Output), Escape(want));
  EXPECT_EQ(Log(), "[BRAVIK] = Read the News..\r\n");
}

TEST_F(NewsTest, SkippingIsLoggedAndOversizeLengthsAreClamped) {
  std::string rec = NewsRecord("0123456789", {"x"});
  rec[0] = static_cast<char>(200); // a foreign date length
  board_.Write(Gf("NEWS.QND"), rec);
  EXPECT_EQ(Run(ShowNews, "n"), -1);
  EXPECT_NE(Fake.Output.find("issue date: 0123456789? "), std::string::npos) << Escape(Fake.Output);
  EXPECT_TRUE(Fake.Output.ends_with("[Y/N]: N\r\n\x1b[0;1;37m\x1b[40m\r\n\x1b[0;0;37m\x1b[40m"));
  EXPECT_EQ(Log(), "[BRAVIK] = Skipped the News..\r\n");
}

TEST_F(NewsTest, ShortFileIsARunTimeError) {
  board_.Write(Gf("NEWS.QND"), NewsRecord("x", {}).substr(0, 3850));
  EXPECT_EQ(Run(ShowNews, ""), 100);
  EXPECT_TRUE(Fake.Output.ends_with("\r\n")) << Escape(Fake.Output);
  EXPECT_NE(Fake.Output.find("Runtime error 100 at "), std::string::npos);
}

TEST_F(NewsTest, KillNews) {
  board_.Write(Gf("NEWS.QND"), NewsRecord("12/01/2026", {"a"}));
  EXPECT_EQ(Run(KillNews, "xn"), -1);
  EXPECT_EQ(board_.Read(Gf("NEWS.QND")), NewsRecord("12/01/2026", {"a"}));
  EXPECT_TRUE(Fake.Output.ends_with("\x1b[0;1;34m\x1b[40m[Y/N]: N\r\n")) << Escape(Fake.Output);
  Fake.Output.clear();
  EXPECT_EQ(Run(KillNews, "y"), -1);
  EXPECT_EQ(board_.Read(Gf("NEWS.QND")), NewsRecord("KILLED", {}));
  EXPECT_EQ(Escape(Fake.Output),
            Escape("\r\n\x1b[0;1;33m\x1b[40mKill News \x1b[0;1;34m\x1b[40m[Y/N]: Y\r\n"
                   "\x1b[0;0;31;5m\x1b[40mNews has been killed.\r\n\r\n\r\n\x1b[0;1;32m\x1b[40m"));
  EXPECT_EQ(Log(), "Killed the News..\r\nKilled the News..\r\n");
}

TEST_F(NewsTest, KillNewsThatCannotBeWritten) {
  Config.GFilesPath = board_.File("gone");
  EXPECT_EQ(Run(KillNews, "y"), -1);
  EXPECT_TRUE(Fake.Output.ends_with("\x1b[0;0;31;5m\x1b[40mNews file error. Cannot Kill.\r\n"
                                    "\x1b[0;1;32m\x1b[40m"))
      << Escape(Fake.Output);
}

TEST_F(NewsTest, WriteNewsFlowsTheWordAndEndsAtSlashS) {
  std::string first = std::string(71, 'a') + " flowing"; // 79 characters: wraps
  EXPECT_EQ(Run(WriteNews, first + "\r/S\r"), -1);
  EXPECT_EQ(Escape(board_.Read(Gf("news.qnd"))),
            Escape(NewsRecord("12/22/2026", {std::string(71, 'a'), "flowing", "END"})));
  std::string want_start = "\x1b[1;1H\x1b[0;0;37m\x1b[40m\x1b[2J\x1b[0;1;33m\x1b[40mWrite News\r\n"
                           "\x1b[0;1;37m\x1b[40mDate: 12/22/2026\r\n" +
                           Rule(20) + "\r\nEnter Text [/s to save]: \r\n\r\n";
  EXPECT_TRUE(Fake.Output.starts_with(want_start)) << Escape(Fake.Output);
  // The carried word shows at the start of the next line and is typed on.
  EXPECT_NE(Fake.Output.find(first + "\x08\x08\x08\x08\x08\x08\x08       \r\nflowing\r\n/S\r\n"),
            std::string::npos)
      << Escape(Fake.Output);
  EXPECT_TRUE(Fake.Output.ends_with("\x1b[0;1;32m\x1b[40mSaving..\r\nSaved...\r\n"));
  EXPECT_EQ(Log(), "Wrote News..\r\n");
}

TEST_F(NewsTest, WriteNewsEdgeLines) {
  // "/s" first: no text. "END" typed: kept. "/s " is text.
  EXPECT_EQ(Run(WriteNews, "/s\r"), -1);
  EXPECT_EQ(board_.Read(Gf("news.qnd")), NewsRecord("12/22/2026", {"END"}));
  EXPECT_EQ(Run(WriteNews, "END\r/s \rafter\r/s\r"), -1);
  EXPECT_EQ(board_.Read(Gf("news.qnd")), NewsRecord("12/22/2026", {"END", "/s ", "after", "END"}));
  // The fifteenth line ends the input; it is kept as typed.
  std::string keys;
  std::vector<std::string> lines;
  for (int k = 1; k <= 15; ++k) {
    keys += "line " + std::to_string(k) + "\r";
    lines.push_back("line " + std::to_string(k));
  }
  EXPECT_EQ(Run(WriteNews, keys + "!"), -1);
  EXPECT_EQ(board_.Read(Gf("news.qnd")), NewsRecord("12/22/2026", lines));
  EXPECT_EQ(FakeKeysLeft(), 1u);
}

TEST_F(NewsTest, WriteNewsSaveFailure) {
  Config.GFilesPath = board_.File("gone");
  EXPECT_EQ(Run(WriteNews, "/s\r"), -1);
  EXPECT_TRUE(Fake.Output.ends_with("Saving..\r\nFile Error...\r\n")) << Escape(Fake.Output);
}

} // namespace
