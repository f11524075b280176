#include "kit/format.h"

#include <gtest/gtest.h>

#include "kit/session.h"
#include "tests/support/unit.h"

namespace {

TEST(FormatTest, Formatting) {
  struct {
    double Seconds;
    const char *Text;
  } hms[] = {{3725.9, "01:02:05"},     {59.99, "00:00:59"}, {0, "00:00:00"},
             {360000, "100:00:00"},    {-75, "00:-1:-15"},  {1e30, "596523:14:07"},
             {-1e30, "-596523:-14:-8"}};
  for (const auto &c : hms)
    EXPECT_EQ(FormatHMS(c.Seconds), c.Text) << c.Seconds;

  struct {
    int N, Width;
    const char *Text;
  } pads[] = {{7, 2, "07"},  {1995, 2, "1995"}, {-5, 3, "-05"},
              {-5, 2, "-5"}, {-15, 2, "-15"},   {0, 1, "0"}};
  for (const auto &c : pads)
    EXPECT_EQ(ZeroPad(c.N, static_cast<std::uint8_t>(c.Width)), c.Text) << c.N;

  EXPECT_EQ(IntToStr(-32768), "-32768");
  EXPECT_EQ(IntToStr(0), "0");
  FakeReset();
  Fake.Date = {1995, 7, 4, 2};
  EXPECT_EQ(DateString(), "07/04/1995");
}

TEST(FormatTest, LooseVal) {
  struct {
    const char *Text;
    int Value;
  } cases[] = {{"2400", 2400}, {" 300", 300}, {"12x", 12}, {"KB", 0},       {"", 0},
               {"   ", 0},     {"-7", -7},    {"$10", 16}, {"70000", 4464}, {"1 2", 1}};
  for (const auto &c : cases)
    EXPECT_EQ(LooseVal(c.Text), c.Value) << c.Text;
}

TEST(FormatTest, UserTagUpperCasesOnlyAsciiLetters) {
  FakeReset();
  DoorSession.UserAlias = "Jo Smith";
  DoorSession.UserNumber = 12;
  EXPECT_EQ(UserTag(), "JO SMITH #12");
  DoorSession.UserAlias = "\x84ke";
  EXPECT_EQ(UserTag(), "\x84KE #12");
}

} // namespace
