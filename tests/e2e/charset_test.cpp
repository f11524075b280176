// Callers on UTF-8 terminals: the real door with --charset utf-8 draws every
// screen as a UTF-8 terminal shows it exactly as a code page 437 terminal
// shows today's bytes, takes UTF-8 keys as their code page 437 bytes, asks
// the terminal with --charset auto, and with --keys utf-8 decodes the keys
// alone for a board that converts the door's output itself.
#include <iconv.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "golden_call.h"
#include "support/board.h"
#include "support/bytes.h"
#include "support/call.h"
#include "support/records.h"
#include "support/screen.h"

using namespace std::chrono_literals;

namespace {

// Code page 437 as the C library's iconv turns it into UTF-8.
std::string IconvUtf8(const std::string &cp437) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "iconv has no CP437";
  std::string out(cp437.size() * 3, '\0');
  char *src = const_cast<char *>(cp437.data());
  std::size_t src_left = cp437.size();
  char *dst = out.data();
  std::size_t dst_left = out.size();
  EXPECT_NE(iconv(cd, &src, &src_left, &dst, &dst_left), static_cast<std::size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

std::string ReadGolden(const std::string &name) {
  std::ifstream in(GoldenPath(name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Both kinds of terminal show the same characters in the same colours in
// every cell, with the cursor in the same place.
::testing::AssertionResult SameScreen(std::string_view cp437_bytes, Screen::Charset kind,
                                      std::string_view bytes) {
  Screen want, got(80, 25, kind);
  want.Feed(cp437_bytes);
  got.Feed(bytes);
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      if (want.Char(col, row) != got.Char(col, row) || want.Fg(col, row) != got.Fg(col, row) ||
          want.Bg(col, row) != got.Bg(col, row) || want.Blink(col, row) != got.Blink(col, row) ||
          want.Bold(col, row) != got.Bold(col, row))
        return ::testing::AssertionFailure()
               << "cell " << col << "," << row << " differs\nwanted:\n"
               << want.Dump() << "got:\n"
               << got.Dump();
  if (want.CursorCol() != got.CursorCol() || want.CursorRow() != got.CursorRow())
    return ::testing::AssertionFailure() << "cursor differs\nwanted:\n"
                                         << want.Dump() << "got:\n"
                                         << got.Dump();
  return ::testing::AssertionSuccess();
}

// The door on the golden board, with options before the board directory.
ProgramOptions GoldenRun(const TempBoard &b, const std::vector<std::string> &options,
                         bool wwiv = false) {
  std::vector<std::string> env = FrozenClock();
  if (wwiv)
    env.push_back("BBS=WWIV 4.24");
  ProgramOptions o = DoorOptions(kDoorDynamicBin, b, env);
  o.Argv = {kDoorDynamicBin};
  o.Argv.insert(o.Argv.end(), options.begin(), options.end());
  o.Argv.push_back(b.Path());
  return o;
}

// The welcome screen: the door's bytes up to the messages from last users.
std::string WelcomePart(Call &call) {
  const std::string &out = call.Session().Output();
  return out.substr(0, out.find(Goto(5, 15)));
}

const std::string kQuestion = "\r\xC3\xA9\x1b[6n"; // what auto asks a terminal
const std::string kBlanked = "\r  \r";             // and the cells it wrote, blanked

} // namespace

// Each golden screen, sent in UTF-8, is the UTF-8 of every golden byte, and
// a UTF-8 terminal shows it cell for cell as a code page 437 terminal shows
// the golden file.
TEST(Charset, GoldenScreensInUtf8LookTheSame) {
  ASSERT_STRNE(BRAVIK_FAKETIME_LIB, "") << "libfaketime (Debian package faketime) is needed";
  const struct {
    const char *Golden;
    bool Ansi, Wwiv;
  } cases[] = {{"welcome-ansi.ans", true, false},
               {"welcome-wwiv.ans", true, true},
               {"welcome-plain.ans", false, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Golden);
    TempBoard b;
    Caller caller = GoldenCaller();
    caller.Ansi = c.Ansi ? 1 : 0;
    b.SetUp(caller);
    Call call(GoldenRun(b, {"--charset", "utf-8"}, c.Wwiv));
    ASSERT_TRUE(call.SkipPast("[Y/N]: "));
    const std::string golden = ReadGolden(c.Golden);
    const std::string welcome = WelcomePart(call);
    EXPECT_EQ(Escape(welcome), Escape(IconvUtf8(golden)));
    EXPECT_TRUE(SameScreen(golden, Screen::Charset::Utf8, welcome));
  }
}

namespace {

// A sysop's call: a message, a news bulletin written and read. The keys of
// the message and of the news line as the caller's terminal sends them.
struct Typed {
  std::string Message, News;
};

struct CallResult {
  std::string Output, MessageFile, NewsFile;
};

CallResult SysopCall(const std::vector<std::string> &options, const Typed &keys) {
  TempBoard b;
  Caller c = GoldenCaller();
  c.SecLevel = 255;
  b.SetUp(c);
  Call call(GoldenRun(b, options));
  const std::vector<Step> steps = {
      {"[Y/N]: ", "y"},
      {"Enter Message [71 chars]: \r\n", keys.Message + "\r"},
      {"Is this what you want? [Y/N]: ", "Y"},
      {"Saved...\r\n" + PausePrompt(), " "},
      {"[C,D,K,W,?]: ", "w"},
      {"Enter Text [/s to save]: \r\n\r\n", keys.News + "\r/s\r"},
      {"[Y/N]: ", "y"},
      {PausePrompt(), "."},
  };
  EXPECT_TRUE(call.Play(steps));
  EXPECT_EQ(call.Session().WaitExit(), 0);
  return {call.Session().Output(), b.Read(b.GFiles() + "/Message.QND"),
          b.Read(b.GFiles() + "/NEWS.QND")};
}

} // namespace

// A whole call in UTF-8 is the UTF-8 of the same call in code page 437, with
// the keys typed in UTF-8 taken as the code page 437 bytes: the letters and
// a box-drawing character stored as those bytes, an emoji and a malformed
// sequence dropped, every key after them in its place.
TEST(Charset, Utf8CallIsTheCodePage437CallInUtf8) {
  ASSERT_STRNE(BRAVIK_FAKETIME_LIB, "") << "libfaketime (Debian package faketime) is needed";
  const CallResult cp437 = SysopCall({}, {"Gr\x81\xE1"
                                          "e \xC9 !x",
                                          "\x80"
                                          "a co\x96te \xAB \x9C"});
  const CallResult utf8 = SysopCall({"--charset=utf-8"}, {"Gr\xC3\xBC\xC3\x9F"
                                                          "e \xE2\x95\x94 \xF0\x9F\x98\x80!\xC3x",
                                                          "\xC3\x87"
                                                          "a co\xC3\xBBte \xC2\xBD \xC2\xA3"});
  EXPECT_EQ(ParseMessage(cp437.MessageFile).Lines[4], "Gr\x81\xE1"
                                                      "e \xC9 !x");
  EXPECT_EQ(Escape(utf8.MessageFile), Escape(cp437.MessageFile));
  EXPECT_EQ(Escape(utf8.NewsFile), Escape(cp437.NewsFile));
  EXPECT_EQ(Escape(utf8.Output), Escape(IconvUtf8(cp437.Output)));
  EXPECT_TRUE(SameScreen(cp437.Output, Screen::Charset::Utf8, utf8.Output));
}

// --keys utf-8 for a board that converts the door's output to UTF-8 itself
// but passes the caller's keys on as they are: the letters are stored and
// echoed as code page 437, and every byte the door sends is the one it sends
// to a caller who typed them in code page 437.
TEST(Charset, KeysAloneInUtf8) {
  ASSERT_STRNE(BRAVIK_FAKETIME_LIB, "") << "libfaketime (Debian package faketime) is needed";
  const CallResult cp437 = SysopCall({}, {"Caf\x82 \x81"
                                          "ber \xAB",
                                          "\x9C"});
  const CallResult keys = SysopCall({"--keys", "utf-8"}, {"Caf\xC3\xA9 \xC3\xBC"
                                                          "ber \xC2\xBD",
                                                          "\xC2\xA3"});
  EXPECT_EQ(ParseMessage(keys.MessageFile).Lines[4], "Caf\x82 \x81"
                                                     "ber \xAB");
  EXPECT_EQ(Escape(keys.Output), Escape(cp437.Output));
  EXPECT_EQ(Escape(keys.MessageFile), Escape(cp437.MessageFile));
  EXPECT_EQ(Escape(keys.NewsFile), Escape(cp437.NewsFile));
}

// --keys auto for a board that converts the door's output but passes each
// caller's keys as typed (ENiGMA, Synchronet's "Translate Character Set"):
// "é ½" typed on a UTF-8 terminal and on a code page 437 one are stored
// alike, as 82 20 AB, and the door sends both callers the same bytes.
TEST(Charset, KeysAutoTakesEitherKindOfCaller) {
  ASSERT_STRNE(BRAVIK_FAKETIME_LIB, "") << "libfaketime (Debian package faketime) is needed";
  const CallResult utf8 = SysopCall({"--keys", "auto"}, {"\xC3\xA9 \xC2\xBD", "\xC2\xA3"});
  const CallResult cp437 = SysopCall({"--keys", "auto"}, {"\x82 \xAB", "\x9C"});
  EXPECT_EQ(Escape(ParseMessage(utf8.MessageFile).Lines[4]), Escape("\x82 \xAB"));
  EXPECT_EQ(Escape(utf8.MessageFile), Escape(cp437.MessageFile));
  EXPECT_EQ(Escape(utf8.NewsFile), Escape(cp437.NewsFile));
  EXPECT_EQ(Escape(utf8.Output), Escape(cp437.Output));
}

// --charset auto asks an ANSI caller's terminal before the first screen: a
// UTF-8 terminal gets UTF-8 and its keys are read as UTF-8, a code page 437
// terminal and one that never answers get code page 437; each sees a clean
// first screen, and a key typed while the door waits for the answer stays
// the caller's key.
TEST(Charset, AutoAsksTheTerminal) {
  ASSERT_STRNE(BRAVIK_FAKETIME_LIB, "") << "libfaketime (Debian package faketime) is needed";
  const struct {
    const char *Name;
    std::string Answer; // empty: the terminal does not answer
    bool Utf8;
    std::string E; // the letter e with acute as this terminal sends it
  } cases[] = {{"UTF-8 terminal", "\x1b[3;2R", true, "\xC3\xA9"},
               {"code page 437 terminal", "\x1b[3;3R", false, "\x82"},
               {"terminal that never answers", "", false, "\x82"}};
  const std::string golden = ReadGolden("welcome-ansi.ans");
  ASSERT_EQ(golden.substr(0, 2), "\r\n"); // the end of the start-up, then the screen
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempBoard b;
    b.SetUp(GoldenCaller());
    Call call(GoldenRun(b, {"--charset", "auto"}));
    ASSERT_TRUE(call.SkipPast("\r\n" + kQuestion));
    ASSERT_TRUE(call.Key("y" + c.Answer));
    ASSERT_TRUE(call.SkipPast("[Y/N]: "));
    const std::string screen = golden.substr(2);
    const std::string welcome = WelcomePart(call);
    EXPECT_EQ(Escape(welcome),
              Escape("\r\n" + kQuestion + kBlanked + (c.Utf8 ? IconvUtf8(screen) : screen)));
    EXPECT_TRUE(
        SameScreen(golden, c.Utf8 ? Screen::Charset::Utf8 : Screen::Charset::Cp437, welcome));
    ASSERT_TRUE(call.Play({{"Enter Message [71 chars]: \r\n", "caf" + c.E + "\r"},
                           {"Is this what you want? [Y/N]: ", "Y"},
                           {"Saved...\r\n", ""}}));
    EXPECT_EQ(ParseMessage(b.Read(b.GFiles() + "/Message.QND")).Lines[4], "caf\x82");
  }
}

// A caller without ANSI is not asked: the bytes are today's, to the byte.
TEST(Charset, AutoLeavesACallerWithoutAnsiAlone) {
  ASSERT_STRNE(BRAVIK_FAKETIME_LIB, "") << "libfaketime (Debian package faketime) is needed";
  TempBoard b;
  Caller c = GoldenCaller();
  c.Ansi = 0;
  b.SetUp(c);
  Call call(GoldenRun(b, {"--charset=auto"}));
  ASSERT_TRUE(call.SkipPast("[Y/N]: "));
  EXPECT_TRUE(MatchesGolden(GoldenPath("welcome-plain.ans"), WelcomePart(call)));
}
