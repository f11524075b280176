// A caller who sends nothing for the idle limit is gone, also where the board
// never passes a hang-up on (WWIV 5's binary pump keeps the door's terminal
// open after the caller has left). The door's clock runs sixty times as fast
// here (libfaketime), so a minute of silence takes a second.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/bytes.h"
#include "support/call.h"
#include "support/pty_session.h"

using namespace std::chrono_literals;

namespace {

std::vector<std::string> FastClock() {
  return {std::string("LD_PRELOAD=") + BRAVIK_FAKETIME_LIB, "FAKETIME=+0 x60",
          "ASAN_OPTIONS=verify_asan_link_order=0"};
}

} // namespace

// The door waits at its first question; the caller sends nothing, and the
// terminal stays open. After a minute (of the door's clock) the call ends as a
// hang-up does: exit code 0, nothing more written, a line in the sysop log.
TEST(IdleLimit, ASilentCallEndsOnItsOwn) {
  ASSERT_STRNE(BRAVIK_FAKETIME_LIB, "") << "libfaketime (Debian package faketime) is needed";
  TempBoard b;
  b.SetUp(Caller{});
  ProgramOptions opts = DoorOptions(kDoorDynamicBin, b, FastClock());
  opts.Argv.insert(opts.Argv.begin() + 1, {"--idle-limit", "1"});
  PtySession s(opts);
  ASSERT_WAIT_FOR(s, "[Y/N]: ");
  const std::size_t shown = s.Output().size();
  EXPECT_EQ(s.WaitExit(20s), 0) << "the call did not end";
  EXPECT_EQ(s.Output().size(), shown) << Escape(s.Output().substr(shown));
  EXPECT_EQ(b.Read(b.GFiles() + "/TODAY.LOG"), " - No key for 1 minute: call ended\r\n");
}
