// Keys of the real door: the pause prompt waits without using the CPU, and a
// caller who hangs up at any prompt ends the door at once with exit code 0.
#include <signal.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "e2e_util.h"
#include "support/board.h"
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

const std::array<std::string, 5> kOldLines = {"one", "two", "three", "four", "five"};

} // namespace

TEST(Pause, ShowsPromptAndWaitsWithoutCpu) {
  TempBoard b;
  SetUpBoard(b, Caller{});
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

namespace {

enum class Where { Question, Pause, Typing };
enum class HangUp { CloseTerminal, Sighup, Sigterm };

struct HangUpCase {
  const char *Name;
  Where At;
  HangUp How;
};

// Names the case in test listings.
void PrintTo(const HangUpCase &k, std::ostream *os) { *os << k.Name; }

class HangUpAt : public ::testing::TestWithParam<HangUpCase> {};

} // namespace

// The caller is gone: the door writes nothing more, saves nothing, restores
// the terminal and ends with 0; no process of the call is left.
TEST_P(HangUpAt, EndsWithZeroAndLeavesNothing) {
  const HangUpCase &k = GetParam();
  TempBoard b;
  SetUpBoard(b, Caller{});
  const std::string old_file = MessageFile(3, kOldLines);
  b.WriteFile(b.GFiles() + "/Message.QND", old_file);

  Call call(b);
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  if (k.At == Where::Pause) {
    ASSERT_TRUE(call.Key("n"));
    ASSERT_TRUE(call.SkipPast(PausePrompt()));
  } else if (k.At == Where::Typing) {
    ASSERT_TRUE(call.Key("y"));
    ASSERT_TRUE(call.SkipPast("Enter Message [71 chars]: \r\n"));
    ASSERT_TRUE(call.Key("half a mess"));
    ASSERT_TRUE(call.SkipPast("half a mess"));
  }
  PtySession &s = call.Session();
  const pid_t pid = s.Pid();
  if (k.How == HangUp::CloseTerminal)
    s.CloseMaster();
  else
    s.Signal(k.How == HangUp::Sighup ? SIGHUP : SIGTERM);

  EXPECT_EQ(s.WaitExit(5s), 0) << s.Transcript();
  EXPECT_TRUE(s.Exited());
  errno = 0;
  EXPECT_EQ(kill(-pid, 0), -1) << "a process of the call's group is still alive";
  EXPECT_EQ(errno, ESRCH);
  if (k.How != HangUp::CloseTerminal) {
    EXPECT_EQ(call.Rest(), "") << "written after the hang-up";
    termios t{};
    ASSERT_TRUE(s.TerminalModes(t));
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), tcflag_t(ECHO | ICANON | ISIG));
    EXPECT_EQ(t.c_oflag & OPOST, tcflag_t(OPOST));
    EXPECT_EQ(t.c_iflag & ICRNL, tcflag_t(ICRNL));
  }
  EXPECT_EQ(b.ReadFile(b.GFiles() + "/Message.QND"), old_file) << "the message file changed";
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, HangUpAt,
    ::testing::Values(HangUpCase{"CloseAtQuestion", Where::Question, HangUp::CloseTerminal},
                      HangUpCase{"CloseAtPause", Where::Pause, HangUp::CloseTerminal},
                      HangUpCase{"CloseWhileTyping", Where::Typing, HangUp::CloseTerminal},
                      HangUpCase{"SighupAtPause", Where::Pause, HangUp::Sighup},
                      HangUpCase{"SighupWhileTyping", Where::Typing, HangUp::Sighup},
                      HangUpCase{"SigtermAtQuestion", Where::Question, HangUp::Sigterm}),
    [](const auto &info) { return std::string(info.param.Name); });
