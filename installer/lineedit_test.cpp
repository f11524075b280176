// The answers on the sysop's terminal, edited with the line editor (cursor
// keys, Home, End, Backspace, Tab completion), and answers with control
// characters, refused before anything is written.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/bytes.h"
#include "support/call.h"
#include "support/piped_program.h"
#include "support/pty_session.h"
#include "support/records.h"
#include "support/temp_dir.h"

namespace {

const std::string kLeft = "\x1b[D", kHome = "\x1b[H", kEnd = "\x1b[F", kBackspace = "\x7f";

ProgramOptions OnTerminal(const TempBoard &b) {
  ProgramOptions o;
  o.Argv = {kInstallerBin};
  o.Env = {"TERM=xterm", "PATH=/usr/bin:/bin", "BRAVIK_DRIVE_C=" + b.Path()};
  return o;
}

// Types each answer once its question is on the screen.
::testing::AssertionResult Answer(PtySession &s, const std::vector<std::string> &keys) {
  const char *prompts[] = {"Enter full path for BBS: ", "Enter full path for GFILES: ",
                           "Enter full path for DATA: ", "(EX: 255): ", "(EX: 254): "};
  std::size_t from = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (!s.WaitFor(prompts[k], std::chrono::seconds(10), from))
      return ::testing::AssertionFailure() << "no " << prompts[k] << "\n" << s.Transcript();
    from = s.Find(prompts[k], from);
    if (!s.Send(keys[k]))
      return ::testing::AssertionFailure() << "could not type " << Escape(keys[k]);
  }
  return ::testing::AssertionSuccess();
}

TEST(InstallerLineEdit, KeysMendTheAnswerBeforeEnter) {
  if (!BRAVINST_LIBEDIT)
    GTEST_SKIP() << "built without libedit";
  TempBoard b;
  PtySession s(OnTerminal(b));
  ASSERT_TRUE(Answer(s, {"C:\\\r",
                         // Left twice, then the missing letter goes in before "ES".
                         "C:\\GFIES" + kLeft + kLeft + "L\r",
                         "DATAX" + kBackspace + kHome + "C:\\" + kEnd + "\r", "255\r", "254\r"}));
  EXPECT_EQ(s.WaitExit(), 0) << s.Transcript();
  EXPECT_EQ(Escape(b.Read("BRAVIK.QNC")),
            Escape(ConfigRecord("C:\\GFILES", "C:\\DATA", "C:\\", 255, 254)));
  EXPECT_NE(s.Find("BRAVIK is configured: " + b.Path() + "/BRAVIK.QNC"), std::string::npos)
      << s.Transcript();
  // The editor draws each prompt with the same bytes as the plain dialogue:
  // yellow, the question, white for the answer.
  for (const char *q : {"\n\x1b[1;33m   Enter full path for BBS: \x1b[1;37m",
                        "\n\x1b[1;33mEnter full path for GFILES: \x1b[1;37m",
                        "\n\x1b[1;33m  Enter full path for DATA: \x1b[1;37m",
                        "\n What is the Sysop's access level (EX: 255): \x1b[1;37m",
                        "\n\x1b[1;33mWhat is the Co-Sysop's access level (EX: 254): \x1b[1;37m"})
    EXPECT_NE(s.Find(q), std::string::npos) << Escape(q) << "\n" << s.Transcript();
}

// Tab completes the name of an entry the door would find (letter case
// ignored), with a separator after a directory in the spelling the sysop
// uses; where several match it adds what they share and then lists them.
TEST(InstallerLineEdit, TabCompletesDirectoryNames) {
  if (!BRAVINST_LIBEDIT)
    GTEST_SKIP() << "built without libedit";
  TempBoard b;
  b.Write("node1/x", "");
  b.Write("node2/x", "");
  PtySession s(OnTerminal(b));
  ASSERT_TRUE(Answer(s, {b.Path() + "/da\t\r", "C:\\GF\t\r", "C:\\NO\t"}));
  ASSERT_WAIT_FOR(s, "de", std::chrono::seconds(10), s.Find("Enter full path for DATA: "));
  ASSERT_TRUE(s.Send("\t"));
  ASSERT_WAIT_FOR(s, "node1  node2");
  ASSERT_TRUE(s.Send("2\t\r255\r254\r"));
  EXPECT_EQ(s.WaitExit(), 0) << s.Transcript();
  EXPECT_EQ(Escape(b.Read("data/BRAVIK.QNC")),
            Escape(ConfigRecord("C:\\GFiles\\", "C:\\NOde2\\", b.Path() + "/data/", 255, 254)));
}

// The bytes the sysop types are the path, whatever the locale: letters in
// UTF-8 as the terminal sends them, and a byte that is no character of the
// locale (any byte above 127 in the C locale) as well. Under a UTF-8 locale
// the editor shows the letters and Backspace takes a whole one.
TEST(InstallerLineEdit, AnswersKeepTheBytesTyped) {
  if (!BRAVINST_LIBEDIT)
    GTEST_SKIP() << "built without libedit";
  const std::string gruesse = "Gr\xC3\xBC\xC3\x9F"
                              "e";
  for (const char *locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
    SCOPED_TRACE(locale);
    TempBoard b;
    ProgramOptions o = OnTerminal(b);
    o.Env.push_back(locale);
    PtySession s(o);
    const bool utf8 = std::string(locale) == "LC_ALL=C.UTF-8";
    ASSERT_TRUE(Answer(s, {"C:\\\r", "C:\\" + gruesse + "\xFC\r",
                           "C:\\D\xC3\xA9" + kBackspace + "\r", "255\r", "254\r"}));
    EXPECT_EQ(s.WaitExit(), 0) << s.Transcript();
    const std::string data = utf8 ? "C:\\D" : "C:\\D\xC3";
    EXPECT_EQ(Escape(b.Read("BRAVIK.QNC")),
              Escape(ConfigRecord("C:\\" + gruesse + "\xFC", data, "C:\\", 255, 254)));
    if (utf8) {
      EXPECT_NE(s.Find("\x1b[1;37mC:\\" + gruesse), std::string::npos) << s.Transcript();
    }
  }
}

// A control character in an answer (the Esc of a cursor key typed where no
// line editor runs, a Tab) is refused with a message and exit code 1, and
// no file is written, not even when the earlier answers were good.
TEST(InstallerLineEdit, ControlCharactersAreRefusedAndNothingWritten) {
  const std::string path_refusal =
      " so it cannot be a directory.\r\n"
      "Nothing was written. Run bravinst again and type the path plainly.\r\n";
  const std::string level_refusal =
      "That answer holds the Esc of a cursor or function key, so the number in it\r\n"
      "cannot be trusted. Nothing was written. Run bravinst again.\r\n";
  struct Case {
    std::string Input, Ends;
  } cases[] = {
      {"C:\\BBSX\x1b[D\x1b[D\nG\nD\n255\n254\n",
       "   Enter full path for BBS: \x1b[1;37m\r\nThat answer holds a control character (byte 27, "
       "such as the Esc of a cursor key)," +
           path_refusal},
      {"C:\\\nG\nD\x1b[3~\n255\n254\n",
       "  Enter full path for DATA: \x1b[1;37m\r\nThat answer holds a control character (byte 27, "
       "such as the Esc of a cursor key)," +
           path_refusal},
      {"C:\\\nG\tH\nD\n255\n254\n",
       "Enter full path for GFILES: \x1b[1;37m\r\nThat answer holds a control character (byte 9, "
       "such as the Esc of a cursor key)," +
           path_refusal},
      {"C:\\\nG\nD\n25\x1b[D5\n254\n",
       " What is the Sysop's access level (EX: 255): \x1b[1;37m\r\n" + level_refusal},
      {"C:\\\nG\nD\n255\n\x1b[A254\n",
       "What is the Co-Sysop's access level (EX: 254): \x1b[1;37m\r\n" + level_refusal},
  };
  for (const Case &c : cases) {
    TempBoard b;
    b.Write("BRAVIK.QNC", "old");
    const std::vector<std::string> before = Tree(b.Path());
    ProgramOptions o;
    o.Argv = {kInstallerBin};
    o.Env = TestEnvironment({"BRAVIK_DRIVE_"}, {"BRAVIK_DRIVE_C=" + b.Path()});
    PipedRun r = RunPiped(o, c.Input, OutputMode::SeparateErrors);
    EXPECT_EQ(r.Code, 1) << Escape(c.Input);
    EXPECT_TRUE(r.Output.ends_with(c.Ends)) << Escape(c.Input) << "\n" << Escape(r.Output);
    EXPECT_EQ(b.Read("BRAVIK.QNC"), "old") << Escape(c.Input);
    EXPECT_EQ(Tree(b.Path()), before) << Escape(c.Input);
  }
}

} // namespace
