// The door's last bytes reach a board that stops reading the moment the door
// exits (WWIV 5's stdio pump): on a pipe and on a socket the door waits until
// its reader has taken what it wrote, on every way it ends.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/bytes.h"
#include "support/call.h"
#include "support/piped_program.h"
#include "support/pty_session.h"
#include "support/run_error.h"

using namespace std::chrono_literals;

namespace {

struct Ending {
  const char *Name;
  std::string ChainLine1; // empty: the default caller
  bool Config;            // false: the board has no BRAVIK.QNC
  int Code;
  std::string Last; // the bytes the call ends with
};

const std::vector<Ending> &Endings() {
  static const std::vector<Ending> endings = {
      {"WholeCall", "", true, 0,
       "[Checking for news]  \r\n" + kLightGreen + "[No News available] \r\n" + kGrey},
      {"RunError", "abc", true, 106, ""},
      {"StartupFailure", "", false, 0, "Error: Cannot Find BRAVIK.QNC\r\n"},
  };
  return endings;
}

class LastBytes : public ::testing::TestWithParam<OutputMode> {};

// The pump pauses before each small read and stops as soon as it finds the
// door gone; without the door's wait the end of the call would be lost.
TEST_P(LastBytes, ReachAPumpThatStopsAtTheDoorsExit) {
  for (const Ending &e : Endings()) {
    SCOPED_TRACE(e.Name);
    TempBoard b;
    Caller c;
    if (e.Config)
      b.SetUp(c);
    else
      b.WriteChain(c);
    if (!e.ChainLine1.empty()) {
      std::vector<std::string> lines = CallerLines(c);
      lines[0] = e.ChainLine1;
      b.Write("CHAIN.TXT", ChainLines(lines));
    }
    PipedProgram d(DoorOptions(kDoorBin, b), GetParam());
    ASSERT_TRUE(d.Send("N ")); // the board keeps the caller's line open
    EXPECT_EQ(d.PumpUntilExit(5ms, 64), e.Code) << Escape(d.Output());
    const std::string &out = d.Output();
    if (e.Code == 106) {
      EXPECT_TRUE(EndsWithRunError(out, 106)) << Escape(out);
      continue;
    }
    ASSERT_GE(out.size(), e.Last.size()) << Escape(out);
    EXPECT_EQ(out.substr(out.size() - e.Last.size()), e.Last) << Escape(out);
    if (e.Config) { // the whole call, from the start-up's empty line on
      EXPECT_EQ(out.rfind("\r\n", 0), 0u) << Escape(out.substr(0, 80));
    }
  }
}

// A reader that never reads keeps the door no longer than its bounded wait.
TEST_P(LastBytes, AReaderThatNeverReadsHoldsTheDoorOnlyAWhile) {
  TempBoard b;
  b.SetUp(Caller{});
  PipedProgram d(DoorOptions(kDoorBin, b), GetParam());
  d.StopReading();
  ASSERT_TRUE(d.Send("N "));
  EXPECT_EQ(d.WaitExit(10s), 0);
}

// On a pseudo-terminal nothing tells the door what the board has read: its
// last output stays alive a short while for a board that pumps it byte by
// byte and stops the moment the door has gone, as WWIV 5 pumps a STDIO door.
TEST(LastBytesOnAPty, ReachAPumpThatMovesByteByByte) {
  const std::string last =
      "[Checking for news]  \r\n" + kLightGreen + "[No News available] \r\n" + kGrey;
  for (int call = 1; call <= 20; ++call) {
    SCOPED_TRACE(call);
    TempBoard b;
    b.SetUp(Caller{});
    PtySession s(DoorOptions(kDoorBin, b));
    ASSERT_WAIT_FOR(s, "[Y/N]: ");
    ASSERT_TRUE(s.Send("N"));
    ASSERT_WAIT_FOR(s, "[Press Any Key]");
    ASSERT_TRUE(s.Send(" "));
    EXPECT_EQ(s.PumpBytesUntilExit(), 0);
    EXPECT_TRUE(s.Output().ends_with(last)) << Escape(s.Output().substr(s.Output().size() - 80));
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, LastBytes,
                         ::testing::Values(OutputMode::Pipe, OutputMode::Socket),
                         [](const ::testing::TestParamInfo<OutputMode> &i) {
                           return i.param == OutputMode::Pipe ? "Pipe" : "Socket";
                         });

} // namespace
