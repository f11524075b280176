// What the sysop finds in the system log when the door cannot start or stops
// with a run-time error: the caller's message, the path and the reason.
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "door/startup.h"
#include "support/run_error.h"
#include "tests/support/unit.h"

namespace {

// line is "Runtime error NNN at SSSS:OOOO. (why)" for code.
::testing::AssertionResult IsReportLine(const std::string &line, int code, const std::string &why) {
  // The reason is cut off the end first, and IsRunErrorLine judges what is left, so a test need
  // not know the address in the report.
  const std::string tail = " (" + why + ")";
  if (line.ends_with(tail) &&
      IsRunErrorLine(std::string_view(line).substr(0, line.size() - tail.size()), code))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << line << "\nis not the report of " << code << tail;
}

class StartupLogTest : public ::testing::Test {
protected:
  // The tests also call this at the start of each case, to clear the fake platform's log and
  // arguments. The board directory stays the same, so files from the case before are still there.
  void SetUp() override {
    FakeReset();
    gfiles_ = board_.Mkdir("gfiles");
    Fake.Args = {"bravik", board_.Path()};
  }
  TempDir board_;
  std::string gfiles_;
};

// The door exits with 0 in each case, since these failures are told to the caller and end through
// Terminate(0). A configuration has 774 bytes, so 773 is one short and must give the second
// message, not the first.
TEST_F(StartupLogTest, EachStartupFailureLogsItsMessageWithPathAndReason) {
  const std::string qnc = board_.File("BRAVIK.QNC");
  struct {
    const char *Name;
    bool Arg;
    int ConfigSize; // -1: no file
    std::vector<std::string> Log;
  } cases[] = {
      {"no argument: the usage text is no failure", false, 774, {}},
      {"no configuration file",
       true,
       -1,
       {"Error: Cannot Find BRAVIK.QNC (" + qnc + ": No such file or directory)"}},
      {"short configuration file",
       true,
       773,
       {"Error #2: I cannot find BRAVIK.QNC (" + qnc +
        ": shorter than the 774 bytes of a configuration)"}},
      {"no drop file",
       true,
       774,
       {"Parameter file not found. (" + board_.File("nowhere/CHAIN.TXT") +
        ": No such file or directory)"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    if (!c.Arg)
      Fake.Args = {"bravik"};
    // The case without a configuration needs the file of an earlier round gone.
    unlink(qnc.c_str());
    if (c.ConfigSize >= 0) {
      // The path is written with a backslash and capitals, while the directory made below is in
      // small letters; the expected log line shows the path as found on disk.
      std::string cfg = ConfigRecord(gfiles_, "", board_.Path() + "\\NOWHERE", 255, 254);
      cfg.resize(static_cast<std::size_t>(c.ConfigSize), 'Z');
      board_.Write("BRAVIK.QNC", cfg);
    }
    // The directory has to exist so that CHAIN.TXT alone is missing. In later rounds it is already
    // there, and the failed call does no harm.
    mkdir(board_.File("nowhere").c_str(), 0755);
    EXPECT_EQ(RunDoor(), 0);
    EXPECT_EQ(Fake.SystemLog, c.Log);
  }
}

// A drop file that another board wrote in its own way: the log names the file
// and the line, counted the way the door reads line ends.
TEST_F(StartupLogTest, DropFileNumberThatIsNoNumberNamesItsLine) {
  // Each case spoils one line in its own way: letters alone, a letter after digits, a second
  // point, a sign without digits. The three kinds of line end are all used, because the reported
  // line number depends on how they are counted.
  struct {
    int Line;
    std::string Text, Eol;
  } cases[] = {{5, "thirty", "\r\n"}, {11, "10x", "\n"}, {16, "3600.0.0", "\r"}, {29, "-", "\r\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Line);
    SetUp();
    board_.Write("BRAVIK.QNC", ConfigRecord(gfiles_, "", board_.Path(), 255, 254));
    auto lines = DefaultChain(gfiles_ + "/");
    lines[static_cast<std::size_t>(c.Line - 1)] = c.Text;
    board_.Write("CHAIN.TXT", ChainLines(lines, c.Eol));
    EXPECT_EQ(RunDoor(), 106);
    ASSERT_EQ(Fake.SystemLog.size(), 1u);
    EXPECT_TRUE(IsReportLine(Fake.SystemLog[0], 106,
                             board_.File("CHAIN.TXT") + " line " + std::to_string(c.Line) + ": \"" +
                                 c.Text + "\" is not a number"));
  }
}

TEST_F(StartupLogTest, FailedFileOperationLogsTheReportWithTheReason) {
  // The directory "gone" is never made. Start-up does not need it, so the door gets as far as the
  // messages screen and stops there with error 2.
  board_.Write("BRAVIK.QNC", ConfigRecord(board_.File("gone"), "", board_.Path(), 255, 254));
  board_.Write("CHAIN.TXT", ChainLines(DefaultChain(board_.File("gone") + "/")));
  Fake.Keys = "n";
  EXPECT_EQ(RunDoor(), 2);
  ASSERT_FALSE(Fake.SystemLog.empty());
  // The report is the last thing logged before the door ends, so the test looks at the last entry
  // and allows others before it.
  EXPECT_TRUE(IsReportLine(Fake.SystemLog.back(), 2,
                           board_.File("gone/Message.QND") + ": No such file or directory"))
      << "the report names the file";
}

} // namespace
