#include "door/welcome.h"

#include <gtest/gtest.h>

#include "door/state.h"
#include "kit/session.h"
#include "tests/support/unit.h"

namespace {

// What the screen writes between two markers of its byte stream.
std::string Between(const std::string &s, const std::string &from, const std::string &to) {
  std::size_t a = s.find(from);
  if (a == std::string::npos)
    return "(missing " + Escape(from) + ")";
  a += from.size();
  std::size_t b = s.find(to, a);
  return s.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

void Show(int level, int sysop, int cosysop, int up_k = 0, int down_k = 0) {
  FakeReset();
  DoorSession.HasAnsi = true;
  DoorSession.NotWwiv = true;
  DoorSession.SecLevel = static_cast<std::uint8_t>(level);
  DoorSession.UploadK = static_cast<std::int16_t>(up_k);
  DoorSession.DownloadK = static_cast<std::int16_t>(down_k);
  Config.SysopLevel = static_cast<std::int16_t>(sysop);
  Config.CoSysopLevel = static_cast<std::int16_t>(cosysop);
  WelcomeScreen();
}

TEST(WelcomeTest, AccessLines) {
  const std::string normal = "[You have normal access]\r\n";
  const std::string co = "[You have Co-Sysop Access]\r\n";
  const std::string sysop = "[You have Sysop Access]\r\n";
  struct {
    int Level, Sysop, CoSysop;
    std::string Lines;
  } cases[] = {
      {0, 255, 254, normal},         {253, 255, 254, normal},     {254, 255, 254, co},
      {255, 255, 254, sysop},        {200, 200, 200, co + sysop}, {150, 255, 100, ""},
      {50, 50, 100, normal + sysop}, {255, 511, -1, ""},          {0, -256, -5, ""},
      {10, 300, 300, normal},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Level << " " << c.Sysop << " " << c.CoSysop);
    Show(c.Level, c.Sysop, c.CoSysop);
    EXPECT_EQ(Escape(Between(Fake.Output, "\x1b[0;1;31;5m\x1b[40m\x1b[8;47H", "\x1b[4;40H")),
              Escape(c.Lines + "\r\n"));
  }
}

TEST(WelcomeTest, FileActivityVerdict) {
  struct {
    int Up, Down;
    const char *Word;
  } cases[] = {{0, 0, "good"},  {10, 10, "good"}, {11, 10, "good"}, {9, 10, "bad"},
               {-5, -4, "bad"}, {-4, -5, "good"}, {0, -1, "good"}};
  for (const auto &c : cases) {
    Show(10, 255, 254, c.Up, c.Down);
    std::string verdict = "\x1b[0;0;32m\x1b[9;45H[\x1b[0;1;32mYour file activity is " +
                          std::string(c.Word) + "\x1b[0;0;32m]";
    EXPECT_TRUE(Fake.Output.ends_with(verdict))
        << c.Up << " " << c.Down << " " << Escape(Fake.Output.substr(Fake.Output.size() - 60));
  }
}

TEST(WelcomeTest, TotalsPrintSigned) {
  FakeReset();
  DoorSession.HasAnsi = false;
  DoorSession.Downloads = -3;
  DoorSession.DownloadK = 32767;
  DoorSession.Uploads = 1;
  DoorSession.UploadK = -32768;
  WelcomeScreen();
  EXPECT_NE(Fake.Output.find("\x1b[11;6HYou have downloaded -3 files\r\n"
                             "\x1b[12;6HWhich is 32767k in total\r\n"
                             "\x1b[11;46HYou have uploaded 1 files\r\n"
                             "\x1b[12;46HWhich is -32768k in total\r\n"),
            std::string::npos)
      << Escape(Fake.Output);
  // Without ANSI: a form feed, positions, and not one colour sequence.
  EXPECT_EQ(Fake.Output[0], '\f');
  EXPECT_EQ(Fake.Output.find("m\x1b"), std::string::npos);
  EXPECT_EQ(Fake.Output.find("\x1b[0;"), std::string::npos);
}

} // namespace
