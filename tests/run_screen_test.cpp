/*
 * Checks RunScreen with four endings: a plain return, Terminate, HangUp and a thrown exception.
 * Each screen first opens /dev/null and leaves it open, so one descriptor shows both rules: after
 * a return it is still open and listed, after the other endings RunScreen has closed it.
 */
#include "tests/run_screen.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/fake_platform.h"

namespace {

// F_GETFD fails on a number that is not open and changes nothing on one that is.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(RunScreenTest, TellsHowTheScreenEnded) {
  int fd = -1;
  const struct {
    const char *Name;
    std::function<void()> Ending;
    ScreenEnd::How Way;
    const char *Described;
  } cases[] = {
      {"returned", [] {}, ScreenEnd::How::Returned, "returned"},
      {"exit", [] { Terminate(106); }, ScreenEnd::How::Exited, "exit code 106"},
      {"hang-up", [] { HangUp(); }, ScreenEnd::How::HungUp, "hang-up"},
      {"exception", [] { throw std::runtime_error("boom"); }, ScreenEnd::How::Threw,
       "exception: boom"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    FakeReset();
    const ScreenEnd end = RunScreen([&] {
      fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      c.Ending();
    });
    EXPECT_EQ(end.Way, c.Way);
    EXPECT_EQ(end.Describe(), c.Described);
    if (end.Returned()) {
      // A screen that returns closes its own files: this one is named, and
      // stays open.
      EXPECT_EQ(end.NewFiles(), std::vector<int>{fd});
      EXPECT_TRUE(IsOpen(fd));
      // Otherwise the next case would count it among the descriptors open before its run.
      close(fd);
    } else {
      // The process would end here and close its files.
      EXPECT_TRUE(end.NewFiles().empty());
      EXPECT_FALSE(IsOpen(fd));
    }
  }
}

} // namespace
