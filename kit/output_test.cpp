#include "kit/output.h"

#include <gtest/gtest.h>

#include <functional>

#include "kit/session.h"
#include "tests/support/unit.h"

namespace {

struct OutCase {
  const char *Name;
  bool Ansi;
  bool NotWwiv;
  std::function<void()> Op;
  std::string Expected;
};

std::string Rule(int n) { return std::string(static_cast<std::size_t>(n), '\xCD'); }

TEST(OutputTest, SequencesAreExact) {
  const std::string ten = "0123456789";
  const std::string eighty(80, 'x');
  const OutCase cases[] = {
      {"centred ten with ANSI", true, true, [&] { Print("\x02" + ten); }, "\x1b[35C" + ten},
      {"centred ten without ANSI", false, true, [&] { Print("\x02" + ten); },
       std::string(35, ' ') + ten},
      {"centring counts colour codes as nothing", true, true,
       [] {
         Print("\x02\x03"
               "3Hi");
       },
       "\x1b[39C\x1b[0;0;35m\x1b[40mHi"},
      {"80 visible characters", true, true, [&] { Print("\x02" + eighty); }, "\x1b[0C" + eighty},
      {"81 visible characters", true, true, [&] { Print("\x02" + eighty + "y"); },
       "\x1b[0C" + eighty + "y"},
      {"90 visible characters", true, true, [] { Print("\x02" + std::string(90, 'z')); },
       "\x1b[-5C" + std::string(90, 'z')},
      {"90 without ANSI gives no blanks", false, true, [] { Print("\x02" + std::string(90, 'z')); },
       std::string(90, 'z')},
      {"a later byte 2 is written", true, true,
       [] {
         Print("a\x02"
               "b");
       },
       "a\x02"
       "b"},
      {"WWIV passes heart codes", true, false,
       [] {
         Print("\x03"
               "5Hi");
       },
       "\x03"
       "5Hi"},
      {"lone Ctrl-C at the end is dropped", true, true, [] { Print("Hi\x03"); }, "Hi"},
      {"Ctrl-C and a letter is code 0", true, true, [] { Print("\x03xA"); },
       "\x1b[0;0;37m\x1b[40mA"},
      {"PrintLn adds CR LF", true, true, [] { PrintLn("ab"); }, "ab\r\n"},
      {"PrintLn of 254 keeps CR only", true, true, [] { PrintLn(std::string(254, 'q')); },
       std::string(254, 'q') + "\r"},
      {"PrintLn of 255 adds nothing", true, true, [] { PrintLn(std::string(255, 'q')); },
       std::string(255, 'q')},
      {"foreground 15", true, true, [] { SetForeground(15); }, "\x1b[0;1;37m"},
      {"foreground 2", true, true, [] { SetForeground(2); }, "\x1b[0;0;32m"},
      {"foreground 140 blinks", true, true, [] { SetForeground(140); }, "\x1b[0;1;31;5m"},
      {"foreground 7", true, true, [] { SetForeground(7); }, "\x1b[0;0;37m"},
      {"foreground 20 is bright with no colour left", true, true, [] { SetForeground(20); },
       "\x1b[0;1;37m"},
      {"foreground 200 blinks, bright, 37", true, true, [] { SetForeground(200); },
       "\x1b[0;1;37;5m"},
      {"foreground without ANSI", false, true, [] { SetForeground(15); }, ""},
      {"background 9", true, true, [] { SetBackground(9); }, "\x1b[44m"},
      {"background 20", true, true, [] { SetBackground(20); }, "\x1b[m"},
      {"colour pair", true, true, [] { SetColor(9, 1); }, "\x1b[0;1;34m\x1b[44m"},
      {"code 4", true, true, [] { SetColorCode(4); }, "\x1b[0;1;37m\x1b[44m"},
      {"code 12 is code 0", true, true, [] { SetColorCode(12); }, "\x1b[0;0;37m\x1b[40m"},
      {"code -1 is code 0", true, true, [] { SetColorCode(-1); }, "\x1b[0;0;37m\x1b[40m"},
      {"code 6 on WWIV", true, false, [] { SetColorCode(6); },
       "\x03"
       "6"},
      {"code 12 on WWIV", true, false, [] { SetColorCode(12); },
       "\x03"
       "12"},
      {"code -1 on WWIV", true, false, [] { SetColorCode(-1); }, "\x03-1"},
      {"code without ANSI", false, false, [] { SetColorCode(6); }, ""},
      {"GotoXY", true, true, [] { GotoXY(40, 4); }, "\x1b[4;40H"},
      {"GotoXY without ANSI", false, true, [] { GotoXY(40, 4); }, "\x1b[4;40H"},
      {"clear screen", true, true, [] { ClearScreen(); }, "\x1b[1;1H\x1b[0;0;37m\x1b[40m\x1b[2J"},
      {"clear screen on WWIV", true, false, [] { ClearScreen(); },
       "\x1b[1;1H\x03"
       "0\x1b[2J"},
      {"clear screen without ANSI", false, true, [] { ClearScreen(); }, "\f"},
      {"narrow box", true, true, [] { DrawBox(1, 1, 2, 2, 0); },
       "\x1b[0;0;37m\x1b[40m\x1b[1;1H\xC9\xBB\x1b[2;1H\xC8\xBC"},
  };
  for (const OutCase &c : cases) {
    SCOPED_TRACE(c.Name);
    FakeReset();
    DoorSession.HasAnsi = c.Ansi;
    DoorSession.NotWwiv = c.NotWwiv;
    c.Op();
    EXPECT_EQ(Escape(Fake.Output), Escape(c.Expected));
  }
}

TEST(OutputTest, ColourCodeSetsCurrentColoursOnlyWithAnsi) {
  FakeReset();
  DoorSession.NotWwiv = true;
  DoorSession.HasAnsi = true;
  SetColorCode(4);
  EXPECT_EQ(CurFg, 15);
  EXPECT_EQ(CurBg, 1);
  SetColorCode(0);
  EXPECT_EQ(Escape(Fake.Output), Escape("\x1b[0;1;37m\x1b[44m\x1b[0;0;37m\x1b[40m"));
  EXPECT_EQ(CurFg, 7);
  EXPECT_EQ(CurBg, 0);
  SetColor(14, 3);
  EXPECT_EQ(CurFg, 7);
  DoorSession.HasAnsi = false;
  SetColorCode(6);
  EXPECT_EQ(CurFg, 7);
}

TEST(OutputTest, BoxOfTheWelcomeScreen) {
  FakeReset();
  DoorSession.NotWwiv = true;
  DoorSession.HasAnsi = true;
  DrawBox(4, 2, 76, 14, 7);
  std::string want = "\x1b[0;1;34m\x1b[40m\x1b[2;4H\xC9" + Rule(71) + "\xBB";
  for (int r = 3; r <= 13; ++r)
    want += "\x1b[" + std::to_string(r) + ";4H\xBA\x1b[" + std::to_string(r) + ";76H\xBA";
  want += "\x1b[14;4H\xC8" + Rule(71) + "\xBC";
  EXPECT_EQ(Escape(Fake.Output), Escape(want));
  EXPECT_EQ(Fake.HandOvers, 1u); // the whole frame handed over at once
  FlushOut();
  EXPECT_EQ(Fake.Writes, 1u); // and sent in one write
}

TEST(OutputTest, VisibleLengthCountsMarksAsMinusOne) {
  EXPECT_EQ(VisibleLength("abc"), 3);
  EXPECT_EQ(VisibleLength("\x03"
                          "1abc"),
            3);
  EXPECT_EQ(VisibleLength("ab\x08"), 1);
  EXPECT_EQ(VisibleLength("\x03\x03\x03"), -3);
}

} // namespace
