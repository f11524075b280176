// Which drop-file directories the board empties between calls, and what the
// installer then proposes in their place.
#include "installer/boards.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Checks accepted paths in several spellings: trailing slash, capitals, backslashes, relative, and
// directly under the root. The rows with empty results are near misses, each breaking one
// condition, such as a letter for the node number or a further component after temp1. Node and
// When are not compared here.
TEST(EmptiedDropDir, WwivAndMysticTempDirectoriesAndNothingElse) {
  const struct {
    std::string Dir;
    std::string Board, Into, DoorArg;
  } cases[] = {
      {"/home/wwiv/e/1/temp", "WWIV 5", "/home/wwiv/bravik/node1", "/home/wwiv/bravik/node%N"},
      {"/home/wwiv/e/12/temp/", "WWIV 5", "/home/wwiv/bravik/node12", "/home/wwiv/bravik/node%N"},
      {"C:\\WWIV\\E\\2\\TEMP", "WWIV 5", "C:/WWIV/bravik/node2", "C:/WWIV/bravik/node%N"},
      {"e/3/temp", "WWIV 5", "bravik/node3", "bravik/node%N"},
      {"/e/4/temp", "WWIV 5", "/bravik/node4", "/bravik/node%N"},
      {"/mystic/temp1", "Mystic", "/mystic/bravik/node1", "/mystic/bravik/node%3"},
      {"/opt/Mystic/TEMP10/", "Mystic", "/opt/Mystic/bravik/node10", "/opt/Mystic/bravik/node%3"},
      // directories these boards keep, or of another shape
      {"/sbbs/node1", "", "", ""},
      {"/home/wwiv/e/x/temp", "", "", ""},
      {"/home/wwiv/f/1/temp", "", "", ""},
      {"/home/wwiv/e/1/tmp", "", "", ""},
      {"/mystic/temp", "", "", ""},
      {"/mystic/temp1a", "", "", ""},
      {"/mystic/temp1/x", "", "", ""},
      {"", "", "", ""},
  };
  for (const auto &c : cases) {
    // EXPECT_EQ lets the loop go on after a failure, so the trace tells which path it was.
    SCOPED_TRACE(c.Dir);
    const EmptiedDropDir d = FindEmptiedDropDir(c.Dir);
    EXPECT_EQ(d.Board, c.Board);
    EXPECT_EQ(d.Into, c.Into);
    EXPECT_EQ(d.DoorArg, c.DoorArg);
  }
}

// Covers both results: words of harmless characters come back unchanged, and one character outside
// that set quotes the whole word.
TEST(EmptiedDropDir, ShellWordsQuoteWhatTheShellWouldTouch) {
  EXPECT_EQ(ShellWord("/home/wwiv/e/1/temp"), "/home/wwiv/e/1/temp");
  EXPECT_EQ(ShellWord("C:/BBS,x+y%N"), "C:/BBS,x+y%N");
  EXPECT_EQ(ShellWord("/my board"), "'/my board'");
  // Unquoted, the shell would take the backslash as an escape and drop it.
  EXPECT_EQ(ShellWord("C:\\BBS"), "'C:\\BBS'");
  EXPECT_EQ(ShellWord("$HOME"), "'$HOME'");
  // Without the C++ escapes the result is 'it'\''s', which the shell joins back into it's.
  EXPECT_EQ(ShellWord("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellWord(""), "''");
}

} // namespace
