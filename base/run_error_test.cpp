#include "base/run_error.h"

#include <gtest/gtest.h>

namespace {

// The source name "a" folds to CD20: its 32-bit FNV-1a is E40C292C, and the
// two halves exclusive-or'ed give the 16 bits.
TEST(RunErrorLineTest, CodeNameAndLineInTheReport) {
  EXPECT_EQ(RunErrorLine(100, "a", 26), "Runtime error 100 at CD20:001A.\r\n");
  EXPECT_EQ(RunErrorLine(2, "a", 0x1001A), "Runtime error 002 at CD20:001A.\r\n");
  // Only the name counts, however the compiler spells the path.
  EXPECT_EQ(RunErrorLine(106, "/src/door/a", 1), RunErrorLine(106, "a", 1));
  EXPECT_EQ(RunErrorLine(106, "door/a", 1), RunErrorLine(106, "a", 1));
}

} // namespace
