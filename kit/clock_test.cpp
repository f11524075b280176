#include "kit/clock.h"

#include <gtest/gtest.h>

#include "kit/format.h"
#include "kit/init.h"
#include "kit/session.h"
#include "tests/support/unit.h"

namespace {

TEST(ClockTest, ClockSecondsAddsUpTheParts) {
  FakeReset();
  Fake.Time = {13, 5, 7, 25};
  EXPECT_DOUBLE_EQ(ClockSeconds(), 47107.25);
}

TEST(ClockTest, SecondsLeftCorrectsTheStartOnceAfterMidnight) {
  FakeReset();
  Fake.Time = {23, 59, 0, 0};
  DoorInit();
  DoorSession.SecondsAtStart = 1200;
  Fake.Time = {0, 1, 0, 0};
  EXPECT_DOUBLE_EQ(SecondsLeft(), 1080);
  EXPECT_DOUBLE_EQ(DoorSession.StartClock, -60);
  Fake.Time = {0, 2, 0, 0};
  EXPECT_DOUBLE_EQ(SecondsLeft(), 1020);
  EXPECT_DOUBLE_EQ(DoorSession.StartClock, -60);
  EXPECT_EQ(TimeLeftText(), "00:17:00");
}

} // namespace
