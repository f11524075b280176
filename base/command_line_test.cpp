// The reading of a command line that both programs share: the forms of an
// option's value, the words that are no options, the refusals, the options
// that end the reading, and the help made from the table.
#include "base/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The ids show up as numbers in the expected strings below: 1 for --flag, 2 for --text, 3 for
// --stop.
enum { kFlag = 1, kText, kStop };
// One option of each shape: one that takes no value, one that takes a value and has help on two
// lines, and one that ends the reading.
constexpr OptionSpec kTable[] = {
    {kFlag, "--flag", "", "a flag"},
    {kText, "--text", "WORD", "a value\non two lines"},
    {kStop, "--stop", "", "ends the reading", true},
};

// The options read, as "id=value" in order, then "|" and the words.
std::string Shown(const CommandLine &c) {
  std::string out;
  // Each option leaves a space behind it, so an option without a value reads "1= " before the bar.
  for (const GivenOption &g : c.Options)
    out += std::to_string(g.Id) + "=" + g.Value + " ";
  out += "|";
  for (const std::string &w : c.Words)
    out += " " + w;
  return out;
}

TEST(CommandLineTest, FormsWordsAndRefusals) {
  const struct {
    std::vector<std::string> Args;
    WordRule Words;
    bool Quote;
    // Refusals are compared whole, so rewording a message in ReadCommandLine means changing its
    // rows here.
    std::string Read; // "!" and the reason when refused
  } cases[] = {
      {{}, WordRule::Refused, false, "|"},
      {{"--text=a=b", "--flag"}, WordRule::Refused, false, "2=a=b 1= |"},
      {{"--text", "--flag", "dir"}, WordRule::EndOptions, false, "2=--flag | dir"},
      {{"--text="}, WordRule::Refused, false, "2= |"},
      {{"--flag", "dir", "--text", "x"}, WordRule::EndOptions, false, "1= | dir --text x"},
      {{"--", "--flag", "x"}, WordRule::EndOptions, false, "| --flag x"},
      {{"-f", "--flag"}, WordRule::EndOptions, false, "| -f --flag"},
      {{"--"}, WordRule::Refused, false, "|"},
      {{"--stop", "--bogus", "--flag=x"}, WordRule::Refused, false, "3= |"},
      {{"--flag", "--stop", "--flag"}, WordRule::Refused, false, "1= 3= |"},
      {{"--bogus", "--stop"}, WordRule::Refused, false, "!unknown option --bogus"},
      {{"--bo\x1b[gus=1"}, WordRule::Refused, true, "!unknown option '--bo\\x1B[gus'"},
      {{"--flag=yes"}, WordRule::Refused, false, "!option --flag takes no value"},
      {{"--stop=now"}, WordRule::Refused, false, "!option --stop takes no value"},
      {{"--text"}, WordRule::EndOptions, false, "!option --text needs a value"},
      {{"--text", "a", "--text=b"}, WordRule::Refused, false, "!option --text is given twice"},
      {{"--flag", "--flag", "dir"}, WordRule::EndOptions, false, "!option --flag is given twice"},
      {{"dir"}, WordRule::Refused, true, "!unexpected argument 'dir'"},
      {{"--", "dir"}, WordRule::Refused, false, "!unexpected argument dir"},
      {{"-h"}, WordRule::Refused, true, "!unexpected argument '-h'"},
      {{"dir", "--text", "x", "two", "--flag"}, WordRule::Anywhere, false, "2=x 1= | dir two"},
      {{"--flag", "--", "--text", "x"}, WordRule::Anywhere, false, "1= | --text x"},
  };
  for (const auto &c : cases) {
    std::string line;
    for (const std::string &a : c.Args)
      line += a + " ";
    // All rows share one EXPECT_EQ, so the trace is what tells which command line failed.
    SCOPED_TRACE(line);
    CommandLine read;
    ParseResult r = ReadCommandLine(c.Args, kTable, {c.Words, c.Quote}, read);
    // After a refusal only the reason is compared; whatever was read before it is left unchecked.
    EXPECT_EQ(r.Failed() ? "!" + r.Why() : Shown(read), c.Read);
  }
}

TEST(CommandLineTest, EndedTellsWhetherAnOptionStoppedTheReading) {
  CommandLine read;
  // The default rules refuse plain words, so Ok also proves that the "x" after --stop was not
  // read.
  ASSERT_TRUE(ReadCommandLine({"--flag", "--stop", "x"}, kTable, {}, read).Ok());
  EXPECT_TRUE(read.Ended());
  ASSERT_NE(read.Find(kStop), nullptr);
  EXPECT_EQ(read.Find(kText), nullptr);
  // The same CommandLine is filled again. If ReadCommandLine did not clear it first, --flag would
  // be refused as given twice and Ended would still be true from the reading before.
  ASSERT_TRUE(ReadCommandLine({"--flag"}, kTable, {}, read).Ok());
  EXPECT_FALSE(read.Ended());
}

TEST(CommandLineTest, HelpLinesFromTheTable) {
  // With its two leading spaces and its value this name takes 28 characters, past the help column
  // at 24, so the help follows after two spaces instead of lining up.
  const OptionSpec wide[] = {{1, "--a-very-long-option", "VALUE", "help"}};
  // The help's second line starts with 24 blanks, and the given line end closes that line too, not
  // just the last line of each option.
  EXPECT_EQ(OptionHelpLines(kTable, "\r\n"), "  --flag                a flag\r\n"
                                             "  --text WORD           a value\r\n"
                                             "                        on two lines\r\n"
                                             "  --stop                ends the reading\r\n");
  EXPECT_EQ(OptionHelpLines(wide, "\n"), "  --a-very-long-option VALUE  help\n");
}

} // namespace
