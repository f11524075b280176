// Tab completion of the path answers: the entries that the door would find
// for what is typed so far.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/complete.h"
#include "support/board.h"

namespace {

TEST(CompletePath, FindsEntriesAsTheDoorDoes) {
  TempBoard b; // holds data/ and gfiles/
  b.Write("Nodes/n1/x", "");
  b.Write("nodes2.txt", "");
  b.Write("gfiles/TODAY.LOG", "");
  b.Write(".hidden/x", "");
  const std::string d = b.Path();
  setenv("BRAVIK_DRIVE_C", d.c_str(), 1);
  struct Case {
    std::string Word, Insert;
    std::vector<std::string> Choices;
  } cases[] = {
      {d + "/da", "ta/", {}},                      // one directory: its separator follows
      {"C:\\DA", "ta\\", {}},                      // DOS spelling, letter case ignored
      {"c:\\gfiles\\to", "DAY.LOG", {}},           // a file: no separator
      {d + "/NO", "des", {"Nodes", "nodes2.txt"}}, // several: what they share, and the names
      {d + "/nodes/N", "1/", {}},                  // a directory found in another case
      {d + "/x", "", {}},                          // nothing matches
      {d + "/.h", "idden/", {}},                   // hidden entries only when asked for
      {d + "/", "", {"Nodes", "data", "gfiles", "nodes2.txt"}},
      {"C:", "", {}}, // a bare drive has no directory yet
  };
  for (const Case &c : cases) {
    PathCompletion got = CompletePath(c.Word);
    EXPECT_EQ(got.Insert, c.Insert) << c.Word;
    EXPECT_EQ(got.Choices, c.Choices) << c.Word;
  }
  unsetenv("BRAVIK_DRIVE_C");
}

} // namespace
