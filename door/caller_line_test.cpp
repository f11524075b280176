// The screens as the caller gets them on each kind of line: code page 437,
// UTF-8 and a telnet socket. The fake platform takes the bytes below the line
// layer, so what it holds is what goes on the wire; the files keep code page
// 437 whatever the line.
#include <gtest/gtest.h>

#include "door/sequence.h"
#include "door/startup.h"
#include "door/sysop.h"
#include "kit/line.h"
#include "tests/support/door_fixture.h"

namespace {

constexpr int kSocket = 7;

// The caller's bytes of code page 437 text, and what the caller is sent for
// it, written out by hand for the characters these screens use.
struct LineMode {
  const char *Name;
  CallerLineRec Line;
  std::string (*Typed)(std::string_view cp437);
  std::string (*Shown)(std::string_view cp437);
};

std::string AsIs(std::string_view s) { return std::string(s); }

std::string Utf8(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (static_cast<unsigned char>(c)) {
    case 0x82:
      out += "é";
      break;
    case 0xAB:
      out += "½";
      break;
    case 0xFF:
      out += "\u00A0";
      break;
    case 0xBA:
      out += "║";
      break;
    case 0xBB:
      out += "╗";
      break;
    case 0xBC:
      out += "╝";
      break;
    case 0xC8:
      out += "╚";
      break;
    case 0xC9:
      out += "╔";
      break;
    case 0xCD:
      out += "═";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string IacTwice(std::string_view s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\xFF')
      out += c;
  }
  return out;
}

// A telnet client's keys: each byte 255 twice, Enter as CR NUL, and the
// client's own commands between the keys (a window size, a NOP, an option).
std::string TelnetKeys(std::string_view s) {
  std::string out("\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0", 9); // IAC SB NAWS 80x25 IAC SE
  for (char c : s) {
    if (c == '\r')
      out += std::string("\r\0\xFF\xF1", 4); // CR NUL, IAC NOP
    else if (c == '\xFF')
      out += "\xFF\xFF";
    else if (c == 'y' || c == 'Y')
      out += "\xFF\xFB\x18" + std::string(1, c); // IAC WILL TERMINAL-TYPE
    else
      out += c;
  }
  return out;
}

const LineMode kModes[] = {
    {"Cp437", {}, AsIs, AsIs},
    {"Utf8", {-1, false, true, KeyCharset::Utf8}, Utf8, Utf8},
    {"Telnet", {kSocket, true, false, KeyCharset::Cp437}, TelnetKeys, IacTwice},
};

// A message with a letter, a fraction and the no-break space, byte 255.
const std::string kText = "Caf\x82 \xAB\xFF";

void OpenLine(const LineMode &m) {
  Fake.OpenSocket = kSocket;
  std::string why;
  ASSERT_TRUE(LineOpen(m.Line, why)) << why;
}

// The welcome screen whole (the hand-written golden file, from the start-up's
// empty line on), then a message saved.
TEST(CallerLineTest, WelcomeScreenAndAMessageSave) {
  for (const LineMode &m : kModes) {
    SCOPED_TRACE(m.Name);
    FakeReset();
    Fake.Date = {2027, 3, 5, 5};
    Fake.Time = {8, 15, 0, 0};
    TempBoard board;
    Caller c;
    c.SecondsLeft = "5025.00";
    c.Downloads = 7;
    c.DownloadK = 1234;
    c.Uploads = 3;
    c.UploadK = 567;
    board.SetUp(c);
    Fake.Args = {"bravik", board.Path()};
    Fake.Keys = m.Typed("y" + kText + "\ry!");
    const int code = RunCode([&] {
      DoorInit();
      DoorStartup();
      OpenLine(m);
      DoorMainSequence();
    });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(FakeKeysLeft(), 0u);
    const std::string &out = Fake.Output;
    std::size_t end = out.find("\x1b[15;5H");
    ASSERT_NE(end, std::string::npos) << Escape(out);
    const std::string golden = ReadWholeFile(std::string(BRAVIK_GOLDEN_DIR) + "/welcome-ansi.ans");
    EXPECT_EQ(Escape(out.substr(0, end)), Escape(m.Shown(golden)));
    const std::string save = "[Y/N]: Y\r\n\r\n\x1b[0;1;37m\x1b[40mEnter Message [71 chars]: \r\n" +
                             m.Shown(kText) +
                             "\r\n\r\nIs this what you want? [Y/N]: Y\r\n\r\n"
                             "Saving...\r\nSaved...\r\n"
                             "\x1b[24;36H\x1b[0;0;35m\x1b[40m[Press Any Key]\x1b[0;0;37m\x1b[40m";
    EXPECT_NE(out.find(save), std::string::npos) << Escape(out.substr(end));
    std::vector<std::string> lines(4, "[No Message]");
    lines.push_back(kText);
    EXPECT_EQ(Escape(board.Read("gfiles/Message.QND")), Escape(MessageRecord(lines)));
  }
}

using CallerLineSysopTest = DoorFixture;

// The sysop's help, then news written with the same text.
TEST_F(CallerLineSysopTest, SysopScreens) {
  for (const LineMode &m : kModes) {
    SCOPED_TRACE(m.Name);
    StartUp({{11, "255"}});
    OpenLine(m);
    EXPECT_EQ(Run(SysopMode, m.Typed("x?w" + kText + "\r/s\r")), -1);
    const std::string want =
        "Sysop Mode Activated...\r\n\x1b[0;1;32m\x1b[40m[C,D,K,W,?]: ?\r\n"
        "\x1b[0;1;33m\x1b[40m Bravik 2.2 by Tamsolt //  [Sysop Help Commands] \r\n"
        "\r\n\x1b[0;1;37m\x1b[40m [?]  This Help \r\n"
        " [C]  Continue without change \r\n"
        " [D]  Delete Next User Message\r\n"
        " [K]  Kill News\r\n"
        " [W]  Write New News\r\n"
        "\r\n\x1b[0;1;32m\x1b[40m[C,D,K,W,?]: W\r\n"
        "\x1b[1;1H\x1b[0;0;37m\x1b[40m\x1b[2J\x1b[0;1;33m\x1b[40mWrite News\r\n"
        "\x1b[0;1;37m\x1b[40mDate: 12/22/2026\r\n" +
        m.Shown(std::string(20, '\xCD')) + "\r\nEnter Text [/s to save]: \r\n\r\n" +
        m.Shown(kText) + "\r\n/s\r\n\x1b[0;1;32m\x1b[40mSaving..\r\nSaved...\r\n";
    EXPECT_EQ(Escape(Fake.Output), Escape(want));
    EXPECT_EQ(Escape(board_.Read(Gf("news.qnd"))),
              Escape(NewsRecord("12/22/2026", {kText, "END"})));
    EXPECT_EQ(FakeKeysLeft(), 0u);
  }
}

} // namespace
