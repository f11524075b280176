// The door's command line: the rule for an option given twice and for
// --help among the options, and the man page that describes every option.
#include "door/options.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/man_page.h"

namespace {

TEST(DoorOptionsTest, EveryOptionHasItsEntryInTheManPage) {
  const std::vector<std::string> entries = ManPageOptions(ManPagePath("bravik"));
  ASSERT_FALSE(entries.empty());
  for (const OptionSpec &s : DoorOptionTable())
    EXPECT_TRUE(std::find(entries.begin(), entries.end(), s.Name) != entries.end())
        << s.Name << " has no entry in the OPTIONS section of man/bravik.1";
}

// The help made from the table fits a terminal of 80 columns.
TEST(DoorOptionsTest, HelpLinesFitEightyColumns) {
  const std::string help = DoorUsageText();
  for (std::size_t at = 0, end; (end = help.find("\r\n", at)) != std::string::npos; at = end + 2)
    EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
}

TEST(DoorOptionsTest, BoardDirectoryAndTheWordsAfterIt) {
  DoorCommandLine line;
  DoorOptionsRec o;
  ASSERT_TRUE(ParseDoorOptions({"--board=Mine", "/bbs", "--log", "x"}, line, o).Ok());
  EXPECT_EQ(line.BoardDir, "/bbs");
  EXPECT_EQ(line.Ignored, (std::vector<std::string>{"--log", "x"}));
  EXPECT_EQ(o.BoardName, "Mine");
  EXPECT_FALSE(o.LogPath);
  EXPECT_FALSE(line.Help);
}

// --socket names how the board's socket is spoken, in any letter case; any
// other word is refused with what it takes.
TEST(DoorOptionsTest, SocketTelnetOrRaw) {
  const struct {
    std::vector<std::string> Args;
    std::optional<SocketSpeech> Socket;
    std::string Refused; // empty: taken
  } cases[] = {
      {{"/bbs"}, std::nullopt, ""},
      {{"--socket", "telnet", "/bbs"}, SocketSpeech::Telnet, ""},
      {{"--socket=RAW", "/bbs"}, SocketSpeech::Raw, ""},
      {{"--socket", "ssh", "/bbs"}, std::nullopt, "option --socket takes telnet or raw, not 'ssh'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args.front());
    DoorCommandLine read;
    DoorOptionsRec o;
    ParseResult r = ParseDoorOptions(c.Args, read, o);
    EXPECT_EQ(r.Failed() ? r.Why() : "", c.Refused);
    EXPECT_EQ(o.Socket, c.Socket);
  }
}

} // namespace
