// The pause prompt of the real door: where and in which colour it shows, that
// it waits without using the CPU, and how it goes. (A caller who hangs up at a
// prompt is one of the faults, in tests/faults.)
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/call.h"
#include "support/screen.h"

using namespace std::chrono_literals;

namespace {

// User plus system time of a process in clock ticks, -1 when it is gone.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  if (!std::getline(in, all))
    return -1;
  // Fields after the command name in parentheses: state is field 3, utime 14,
  // stime 15.
  std::size_t close = all.rfind(')');
  if (close == std::string::npos)
    return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && rest >> field; ++n) {
    if (n == 14)
      utime = std::stol(field);
    if (n == 15)
      stime = std::stol(field);
  }
  return utime + stime;
}

} // namespace

TEST(Pause, ShowsPromptAndWaitsWithoutCpu) {
  TempBoard b;
  b.SetUp(Caller{});
  Call call(b);
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  ASSERT_TRUE(call.Key("N"));
  ASSERT_NEXT(call, "N\r\n" + Goto(1, 22) + "               No Message entered..           \r\n");
  ASSERT_NEXT(call, PausePrompt());

  Screen scr;
  scr.Feed(call.Session().Output());
  EXPECT_EQ(scr.Text(36, 24, 15), "[Press Any Key]") << scr.Dump();
  EXPECT_EQ(PcColor(scr.Fg(36, 24)), 5);
  EXPECT_EQ(PcColor(scr.Fg(50, 24)), 5);

  // A busy wait would burn about two seconds of CPU here; a wait in the
  // kernel burns none.
  const long before = CpuTicks(call.Session().Pid());
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(2s);
  const long after = CpuTicks(call.Session().Pid());
  EXPECT_LE(after - before, 2) << "clock ticks used while waiting at the pause: " << after - before
                               << " of " << sysconf(_SC_CLK_TCK) << " a second";
  EXPECT_EQ(call.Rest(), "") << "the door wrote while nobody typed";

  ASSERT_TRUE(call.Key("x"));
  ASSERT_NEXT(call, PauseErase());
  scr.Feed(PauseErase());
  EXPECT_EQ(scr.Text(36, 24, 15), std::string(15, ' '));
  EXPECT_EQ(scr.CursorCol(), 36);
  ASSERT_NEXT(call, kGreen + "\r\n[Checking for news]  \r\n" + kLightGreen +
                        "[No News available] \r\n" + kGrey);
  EXPECT_EQ(call.End(), 0);
}

// With --pause-at-end the door shows its own pause after the news bulletin,
// the same bytes as every pause, and exits only after a key; a caller who
// hangs up there ends the door as at any prompt.
TEST(Pause, AtTheEndWaitsForAKey) {
  for (const bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "hang-up" : "key");
    TempBoard b;
    b.SetUp(Caller{});
    ProgramOptions o = DoorOptions(kDoorBin, b);
    o.Argv.insert(o.Argv.begin() + 1, "--pause-at-end");
    Call call(o);
    ASSERT_TRUE(call.SkipPast("[Y/N]: "));
    ASSERT_TRUE(call.Key("N"));
    ASSERT_TRUE(call.SkipPast(PausePrompt()));
    ASSERT_TRUE(call.Key("x"));
    ASSERT_NEXT(call, PauseErase() + kGreen + "\r\n[Checking for news]  \r\n" + kLightGreen +
                          "[No News available] \r\n" + kGrey + PausePrompt());
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(call.Session().Exited()) << "the door ended without a key";
    EXPECT_EQ(call.Rest(), "");
    if (hang_up) {
      call.Session().CloseMaster();
      EXPECT_EQ(call.Session().WaitExit(), 0);
    } else {
      ASSERT_TRUE(call.Key(" "));
      ASSERT_NEXT(call, PauseErase());
      EXPECT_EQ(call.End(), 0);
    }
  }
}
