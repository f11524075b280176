/*
 * Checks the drop-file reader end to end: bytes are written to a temporary CHAIN.TXT,
 * ReadChainFile parses them, and the tests compare the global DoorSession, the run code and the
 * captured output. Most tests take the default lines, alter one or a few, join them with
 * ChainLines and read them back. Fields are found by order alone, so a skipped or swallowed line
 * shifts what follows. DoorSession and Fake are shared state, which is why loops reset between
 * cases.
 */
#include "kit/chainfile.h"

#include <gtest/gtest.h>

#include "kit/session.h"
#include "tests/support/unit.h"

namespace {

class ChainTest : public ::testing::Test {
protected:
  void SetUp() override { FakeReset(); }
  // Reads the bytes as the drop file: RunCode of the reader.
  int Read(std::string_view bytes) {
    dir_.Write("CHAIN.TXT", bytes);
    // The run code tells the outcomes apart: -1 when the reader returned normally, otherwise the
    // code the door ended with, such as 106 or 0.
    return RunCode([&] { ReadChainFile(dir_.File("CHAIN.TXT")); });
  }
  std::vector<std::string> Lines() { return DefaultChain(dir_.Path() + "/"); }
  TempDir dir_;
};

TEST_F(ChainTest, ReadsEveryFieldOfATypicalDropFile) {
  ASSERT_EQ(Read(ChainLines(Lines())), -1);
  const DoorSessionRec &s = DoorSession;
  EXPECT_EQ(s.UserNumber, 12);
  EXPECT_EQ(s.UserAlias, "Jo Smith");
  EXPECT_EQ(s.RealName, "Joanne Smith");
  EXPECT_EQ(s.CallSign, "KA1ABC");
  EXPECT_EQ(s.UserAge, 30);
  EXPECT_EQ(s.UserSex, 'F');
  EXPECT_EQ(s.LastOn, "12/20/2026");
  EXPECT_EQ(s.ScreenWidth, 80);
  EXPECT_EQ(s.ScreenLines, 25);
  EXPECT_EQ(s.SecLevel, 10);
  EXPECT_FALSE(s.IsCoSysop);
  EXPECT_FALSE(s.IsSysop);
  EXPECT_TRUE(s.HasAnsi);
  EXPECT_TRUE(s.IsRemote);
  EXPECT_DOUBLE_EQ(s.SecondsAtStart, 3600.0);
  EXPECT_EQ(s.DataDir, "/data/");
  // 38400 does not fit a signed 16-bit field, so its low 16 bits are read as -27136.
  EXPECT_EQ(s.BaudRate, static_cast<std::int16_t>(38400 - 65536));
  EXPECT_EQ(s.SystemName, "Test Board");
  EXPECT_EQ(s.SysopName, "The Sysop");
  EXPECT_EQ(s.UploadK, 5);
  EXPECT_EQ(s.Uploads, 1);
  EXPECT_EQ(s.DownloadK, 10);
  EXPECT_EQ(s.Downloads, 2);
  // The path field holds 80 characters, and a temporary directory's name may be long enough to be
  // cut.
  EXPECT_EQ(s.SysopLogPath.Str(), (dir_.Path() + "/TODAY.LOG").substr(0, 80));
  EXPECT_TRUE(Fake.Output.empty());
}

TEST_F(ChainTest, LineEndsOfEveryKindAreOneLineEnd) {
  for (std::string eol : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(Escape(eol));
    FakeReset();
    ASSERT_EQ(Read(ChainLines(Lines(), eol)), -1);
    EXPECT_EQ(DoorSession.UserAlias, "Jo Smith");
    EXPECT_EQ(DoorSession.Downloads, 2);
    EXPECT_EQ(DoorSession.SystemName, "Test Board");
  }
  // Mixed, as WWIV 5 writes it: one line with CR LF, the rest with LF.
  std::vector<std::string> l = Lines();
  std::string mixed = l[0] + "\r\n";
  for (std::size_t i = 1; i < l.size(); ++i)
    mixed += l[i] + "\n";
  // Lines behind the last field must be ignored, even when they hold numbers.
  mixed += "extra line 30\nand 31\n";
  ASSERT_EQ(Read(mixed), -1);
  EXPECT_EQ(DoorSession.UserAlias, "Jo Smith");
  EXPECT_EQ(DoorSession.Downloads, 2);
}

struct IntCase {
  std::string Text;
  int Expected;
};

TEST_F(ChainTest, IntegerRuleOnTheSecurityLevel) {
  // The level keeps the low byte of the number: 300 - 256 = 44, -1 gives 255, and $1ff is 511,
  // again 255. With 30 zeros before 254, the first 32 characters end in 25; with 37 zeros they are
  // all zeros.
  const IntCase cases[] = {{"255", 255},
                           {"300", 44},
                           {"-1", 255},
                           {"+7", 7},
                           {"$FF", 255},
                           {"$1ff", 255},
                           {"  12", 12},
                           {"12 and more", 12},
                           {"\t9", 9},
                           {"2147483647", 255},
                           {"-2147483648", 0},
                           // of a longer word the first 32 characters are the number
                           {std::string(30, '0') + "254", 25},
                           {std::string(37, '0') + "254", 0}};
  for (const IntCase &c : cases) {
    SCOPED_TRACE(c.Text);
    FakeReset();
    auto l = Lines();
    l[10] = c.Text;
    ASSERT_EQ(Read(ChainLines(l)), -1);
    EXPECT_EQ(DoorSession.SecLevel, c.Expected);
  }
}

TEST_F(ChainTest, FlagsAreTrueOnlyForOne) {
  // The whole number is compared with 1, not tested for being nonzero, so 2 and -1 are false.
  const IntCase cases[] = {{"1", 1}, {" 1", 1}, {"+1", 1}, {"0", 0},
                           {"2", 0}, {"-1", 0}, {"$1", 1}};
  for (const IntCase &c : cases) {
    SCOPED_TRACE(c.Text);
    FakeReset();
    auto l = Lines();
    for (int i = 11; i <= 14; ++i)
      l[static_cast<std::size_t>(i)] = c.Text;
    ASSERT_EQ(Read(ChainLines(l)), -1);
    EXPECT_EQ(DoorSession.IsCoSysop, c.Expected == 1);
    EXPECT_EQ(DoorSession.IsSysop, c.Expected == 1);
    EXPECT_EQ(DoorSession.HasAnsi, c.Expected == 1);
    EXPECT_EQ(DoorSession.IsRemote, c.Expected == 1);
  }
}

TEST_F(ChainTest, NotANumberIsRunTimeError106BeforeAnythingIsDrawn) {
  // A letter directly behind the digits spoils the number, whereas a blank ends it. 2147483648 is
  // one too large for 32 bits, and a 1 with 39 zeros stays too large even when cut to 32
  // characters.
  const std::string bad[] = {"abc", "12x",        "$",          "+",
                             "1.5", "2147483648", "$123456789", "1" + std::string(39, '0')};
  for (const std::string &text : bad) {
    SCOPED_TRACE(text);
    // SetUp runs once per test, not per loop pass; output left from an earlier case would break
    // the size check below.
    FakeReset();
    auto l = Lines();
    l[0] = text;
    EXPECT_EQ(Read(ChainLines(l)), 106);
    EXPECT_TRUE(Fake.Output.starts_with("Runtime error 106 at ")) << Escape(Fake.Output);
    EXPECT_TRUE(Fake.Output.ends_with(".\r\n"));
    // Only the length is compared, since the address digits may differ.
    EXPECT_EQ(Fake.Output.size(), std::string("Runtime error 106 at XXXX:XXXX.\r\n").size());
  }
}

TEST_F(ChainTest, RealsTakeFractionsAndExponents) {
  // Reals are cut at 64 characters, not 32: 62 zeros and 1800 leave 18 as the value.
  struct {
    std::string Text;
    double Value;
    int Exit;
  } cases[] = {
      {"    1800.00", 1800, -1}, {"1.5e3", 1500, -1}, {"-2.5", -2.5, -1},
      {"+3E-1", 0.3, -1},        {"7", 7, -1},        {"1e", 0, 106},
      {"12..", 0, 106},          {"x1", 0, 106},      {std::string(62, '0') + "1800", 18, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    FakeReset();
    auto l = Lines();
    l[15] = c.Text;
    ASSERT_EQ(Read(ChainLines(l)), c.Exit);
    if (c.Exit == -1) {
      EXPECT_DOUBLE_EQ(DoorSession.SecondsAtStart, c.Value);
    }
  }
}

TEST_F(ChainTest, EmptyLineBeforeANumberIsSkipped) {
  auto l = Lines();
  l[8] = ""; // line 9 empty: every later number comes one line late
  Read(ChainLines(l));
  EXPECT_EQ(DoorSession.ScreenWidth, 25);
  EXPECT_EQ(DoorSession.ScreenLines, 10);
  EXPECT_EQ(DoorSession.SecLevel, 0);
  // ...until a text line is read as a number.
  EXPECT_EQ(Read(ChainLines(l)), 106);
}

TEST_F(ChainTest, TextsAreCutToTheirFieldAndTheNextLineStillRead) {
  auto l = Lines();
  // Of 40 letters 30 fit; the other 10 must be dropped with their line, or they would become the
  // real name.
  l[1] = std::string(40, 'A');
  l[2] = "Real";
  ASSERT_EQ(Read(ChainLines(l)), -1);
  EXPECT_EQ(DoorSession.UserAlias.Str(), std::string(30, 'A'));
  EXPECT_EQ(DoorSession.RealName, "Real");
  l[1] = "  Blanks kept  ";
  ASSERT_EQ(Read(ChainLines(l)), -1);
  EXPECT_EQ(DoorSession.UserAlias, "  Blanks kept  ");
}

TEST_F(ChainTest, CharacterLineTakesItsFirstByteAndAnEmptyLineSwallowsTheNext) {
  auto l = Lines();
  l[5] = "Male";
  ASSERT_EQ(Read(ChainLines(l)), -1);
  EXPECT_EQ(DoorSession.UserSex, 'M');
  // Empty line 6: the byte is its CR, and line 7 (gold) is passed over, so
  // the gold is read from line 8, the date, which is no number.
  l[5] = "";
  EXPECT_EQ(Read(ChainLines(l)), 106);
  l.resize(8);
  l[6] = "not read";
  l[7] = "5.5";
  FakeReset();
  ASSERT_EQ(Read(ChainLines(l)), -1);
  EXPECT_EQ(DoorSession.UserSex, '\r');
  EXPECT_DOUBLE_EQ(DoorSession.Gold, 5.5);
}

TEST_F(ChainTest, EndOfFileGivesEmptyValues) {
  auto l = Lines();
  l.resize(23);
  ASSERT_EQ(Read(ChainLines(l)), -1);
  EXPECT_EQ(DoorSession.SysopName, "The Sysop");
  EXPECT_EQ(DoorSession.UploadK, 0);
  EXPECT_EQ(DoorSession.Downloads, 0);
  // Ctrl-Z ends the file wherever it stands: in the middle of line 2.
  FakeReset();
  // Number, alias and then the end: 99 stands behind the Ctrl-Z and is never taken as the age. A
  // character read at the end of the file gives 26, the Ctrl-Z byte itself.
  ASSERT_EQ(Read("7\r\nJo\x1AJunk\r\n99\r\n"), -1);
  EXPECT_EQ(DoorSession.UserNumber, 7);
  EXPECT_EQ(DoorSession.UserAlias, "Jo");
  EXPECT_EQ(DoorSession.UserAge, 0);
  EXPECT_EQ(DoorSession.UserSex, 26);
  EXPECT_TRUE(DoorSession.SystemName.Empty());
  // An empty file.
  FakeReset();
  ASSERT_EQ(Read(""), -1);
  EXPECT_EQ(DoorSession.UserSex, 26);
}

TEST_F(ChainTest, RateLineUsesTheLooseConversion) {
  // Text such as KB gives 0 here instead of error 106, and 14400 ARQ stops at the blank. An empty
  // line counts as the rate 0.
  const IntCase cases[] = {{"KB", 0}, {"kb", 0}, {"2400", 2400}, {"14400 ARQ", 14400}, {"", 0}};
  for (const IntCase &c : cases) {
    SCOPED_TRACE(c.Text);
    FakeReset();
    auto l = Lines();
    l[19] = c.Text;
    ASSERT_EQ(Read(ChainLines(l)), -1);
    EXPECT_EQ(DoorSession.BaudRate, c.Expected);
  }
}

TEST_F(ChainTest, SysopLogPathJoinsDirectoryAndNameAsGiven) {
  auto l = Lines();
  l[16] = "C:\\BBS\\GFILES\\";
  l[18] = "TODAY.LOG";
  ASSERT_EQ(Read(ChainLines(l)), -1);
  EXPECT_EQ(DoorSession.SysopLogPath, "C:\\BBS\\GFILES\\TODAY.LOG");
  // Without the trailing backslash the two names run together. SysopLogBind keeps a second path
  // with a slash between them, but SysopLogPath itself stays as joined.
  l[16] = "C:\\BBS\\GFILES";
  ASSERT_EQ(Read(ChainLines(l)), -1);
  EXPECT_EQ(DoorSession.SysopLogPath, "C:\\BBS\\GFILESTODAY.LOG");
}

TEST_F(ChainTest, MissingDropFileEndsQuietlyWithExitCodeZero) {
  // No drop file was written, and 0 rather than -1 shows that the door ended instead of returning.
  EXPECT_EQ(RunCode([&] { ReadChainFile(dir_.File("CHAIN.TXT")); }), 0);
  EXPECT_EQ(Fake.Output, "Parameter file not found.\r\n");
}

TEST_F(ChainTest, LowerCaseFileNameIsFound) {
  dir_.Write("chain.txt", ChainLines(Lines(), "\n"));
  // The request differs from the stored name in letter case and uses a DOS backslash, so opening
  // has to cope with both.
  ReadChainFile(dir_.Path() + "\\CHAIN.TXT");
  EXPECT_EQ(DoorSession.UserAlias, "Jo Smith");
}

} // namespace
