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
