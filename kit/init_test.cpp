#include "kit/init.h"

#include <gtest/gtest.h>

#include "kit/keyboard.h"
#include "kit/session.h"
#include "tests/support/unit.h"

namespace {

TEST(DoorInitTest, OnlyABbsValueBeginningWithWwivInCapitalsIsWwiv) {
  struct {
    const char *Value; // nullptr: not set
    bool NotWwiv;
  } cases[] = {{"WWIV 4.24", false}, {"WWIV", false}, {"WWIVnet", false}, {"wwiv 4.24", true},
               {"WWI", true},        {"5.9.0", true}, {"", true},         {nullptr, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Value ? c.Value : "(unset)");
    FakeReset();
    if (c.Value)
      Fake.Env["BBS"] = c.Value;
    Fake.Time = {13, 5, 7, 25};
    DoorInit();
    EXPECT_EQ(DoorSession.NotWwiv, c.NotWwiv);
    EXPECT_DOUBLE_EQ(DoorSession.StartClock, 47107.25);
    EXPECT_EQ(MacroA, "This is the Control-A Macro");
    EXPECT_TRUE(QueueEmpty(InputQueue));
  }
}

} // namespace
