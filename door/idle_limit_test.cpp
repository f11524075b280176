// A caller who sends nothing for the idle limit is gone: the call ends as at
// a hang-up, with a line in the sysop log. The fake's silences stand for the
// time the caller sends nothing.
#include <gtest/gtest.h>

#include "door/sequence.h"
#include "door/startup.h"
#include "tests/support/unit.h"

namespace {

struct Silent {
  const char *Name;
  std::vector<std::string> Options;
  long SilenceMs; // before the message's third letter
  bool Ends;
  std::string LogLine;
};

TEST(IdleLimitTest, ASilentCallerIsGone) {
  const Silent cases[] = {
      {"the default, ten minutes", {}, 600000, true, " - No key for 10 minutes: call ended\r\n"},
      {"just under it", {}, 599999, false, ""},
      {"one minute", {"--idle-limit", "1"}, 60000, true, " - No key for 1 minute: call ended\r\n"},
      {"none", {"--idle-limit=0"}, 24L * 3600000, false, ""},
  };
  for (const Silent &c : cases) {
    SCOPED_TRACE(c.Name);
    FakeReset();
    TempBoard board;
    board.SetUp(Caller{});
    Fake.Args = {"bravik"};
    Fake.Args.insert(Fake.Args.end(), c.Options.begin(), c.Options.end());
    Fake.Args.push_back(board.Path());
    Fake.Keys = "yab"
                "cd\ry!";
    Fake.PollableKeys = 0; // typed one at a time
    Fake.SilenceBefore[3] = c.SilenceMs;
    EXPECT_EQ(RunCode([] {
                DoorInit();
                DoorStartup();
                DoorMainSequence();
              }),
              c.Ends ? -2 : -1);
    const std::string log = board.Read("gfiles/TODAY.LOG");
    EXPECT_EQ(log.find(" - No key") != std::string::npos, c.Ends) << Escape(log);
    EXPECT_TRUE(log.ends_with(c.LogLine)) << Escape(log);
    // The message being typed is dropped, as at a hang-up.
    EXPECT_EQ(ParseMessage(board.Read("gfiles/Message.QND")).Lines[4],
              c.Ends ? "[No Message]" : "abcd");
    EXPECT_EQ(FakeKeysLeft(), c.Ends ? 5u : 0u);
  }
}

TEST(IdleLimitTest, OptionValues) {
  for (const char *bad : {"-1", "x", "10081", ""}) {
    SCOPED_TRACE(bad);
    FakeReset();
    TempBoard board;
    board.SetUp(Caller{});
    Fake.Args = {"bravik", "--idle-limit", bad, board.Path()};
    EXPECT_EQ(RunDoor(), 2);
    EXPECT_TRUE(Fake.Output.starts_with("bravik: option --idle-limit takes minutes from 0 to "
                                        "10080, not '"))
        << Escape(Fake.Output.substr(0, 100));
  }
}

} // namespace
