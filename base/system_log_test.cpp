#include "base/system_log.h"

#include <cerrno>

#include <gtest/gtest.h>

TEST(ReportLogLine, FirstLineOfWhatWasShownAndWhyInBrackets) {
  struct Case {
    std::string_view Shown, Why, Line;
  } cases[] = {
      {"Error: Cannot Find BRAVIK.QNC\r\n", "/bbs/BRAVIK.QNC: Permission denied",
       "Error: Cannot Find BRAVIK.QNC (/bbs/BRAVIK.QNC: Permission denied)"},
      {"Error #2: I cannot find BRAVIK.QNC\r\nTo Test Locally, type in BRAVIK C:\\{Path of BBS} "
       "\r\n",
       "x", "Error #2: I cannot find BRAVIK.QNC (x)"},
      {"Runtime error 002 at 1775:001F.\r\n", "", "Runtime error 002 at 1775:001F."},
      {"no line end", "", "no line end"},
      {"LF alone\nsecond", "", "LF alone"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ReportLogLine(c.Shown, c.Why), c.Line) << c.Shown;
}

TEST(FailureReason, OperatingSystemTextOrReadPastTheEnd) {
  EXPECT_EQ(FailureReason(FileStatus::Os(ENOENT)), "No such file or directory");
  EXPECT_EQ(FailureReason(FileStatus::PastEnd()), "read past the end of the file");
  EXPECT_EQ(FailureReason(FileStatus()), "");
  EXPECT_EQ(FailureText("/bbs/BRAVIK.QNC", FileStatus::Os(EACCES)),
            "/bbs/BRAVIK.QNC: Permission denied");
}

// The datagram of syslog(3): priority, "%h %e %T", the name and the process.
TEST(SystemLogLine, AsSyslogMakesIt) {
  std::tm t{};
  t.tm_mon = 0;
  t.tm_mday = 3;
  t.tm_hour = 4;
  t.tm_min = 5;
  t.tm_sec = 6;
  EXPECT_EQ(SystemLogLine("text", 4242, &t),
            "<11>Jan  3 04:05:06 " + std::string(program_invocation_short_name) + "[4242]: text");
  SystemLogOpen("bravik");
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 60; // a leap second
  EXPECT_EQ(SystemLogLine("a", 7, &t), "<11>Dec 31 23:59:60 bravik[7]: a");
  EXPECT_EQ(SystemLogLine("a", 0, &t), "<11>Dec 31 23:59:60 bravik: a");
  // The text ends at a NUL, as a C string does; a time beyond the calendar
  // leaves out the time and the name.
  EXPECT_EQ(SystemLogLine(std::string_view("cut\0here", 8), 7, &t),
            "<11>Dec 31 23:59:60 bravik[7]: cut");
  EXPECT_EQ(SystemLogLine("late", 7, nullptr), "<11>: late");
}
