// Faults injected under the real door, the way a board meets them: a full
// disk, a GFILES directory that is missing or read-only, a record file that is
// a directory or cut short, drop files that are huge or binary, a kill in the
// middle of a save, hang-ups at every prompt and during a save, a standard
// output that is gone. Each test checks what the door says, how it ends, and that the files in
// GFILES are exactly as before (nothing lost, nothing left behind).
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/call.h"
#include "support/pause.h"
#include "support/piped_program.h"
#include "support/pty_session.h"
#include "support/records.h"
#include "support/run_error.h"

using namespace std::chrono_literals;

namespace {

const std::vector<std::string> kOldLines = {"first of five", "the second one", "third", "fourth",
                                            "fifth and newest"};
const std::string kOldNewsDate = "12/01/2026";
const std::vector<std::string> kOldNews = {"Board meeting on Friday.", "Bring disks.", "END"};

// The last bytes of the welcome screen for the default caller: the verdict.
const std::string kEndOfWelcome = "Your file activity is bad\x1b[0;0;32m]";

// Keys from the welcome screen to a given point.
const std::vector<Step> kToQuestion = {{"Write Message For Next Users? ", ""}, {"[Y/N]: ", ""}};

// No message, past the pause, into sysop mode (the caller must be a sysop).
const std::vector<Step> kToSysopPrompt =
    Then(kToQuestion, {{"", "N"}, {"[Press Any Key]", " "}, {"[C,D,K,W,?]: ", ""}});

// A board with a caller of the given level, the old messages and news in
// GFILES, no sysop log (so that logging stays out of the fault).
void MakeBoard(const TempBoard &b, int sec_level) {
  b.WriteConfig();
  Caller c;
  c.SecLevel = sec_level;
  b.WriteChain(c);
}
void WriteOldRecords(const TempBoard &b) {
  b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOldLines));
  b.Write(b.GFiles() + "/NEWS.QND", NewsRecord(kOldNewsDate, kOldNews));
}

// One fault and what the door must do about it.
struct FaultCase {
  const char *Name;
  int SecLevel;
  std::function<void(const TempBoard &)> Prepare; // after the board, before the fault
  std::vector<Step> Steps;                        // keys, and the door's answers
  int ExitCode;
  bool RunError; // the output ends with the run-time error report of ExitCode
};

std::string CaseName(const ::testing::TestParamInfo<FaultCase> &info) { return info.param.Name; }
void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.Name; }

// Runs the case on b and checks its end and that GFILES did not change.
void RunFault(const TempBoard &b, const FaultCase &c, bool unprivileged) {
  // A failed save may leave the record's lock file; nothing else changes.
  auto before = SnapshotBesideLocks(b.GFiles());
  ProgramOptions o = DoorOptions(kDoorBin, b);
  o.AsNobody = unprivileged;
  Call call(o);
  ASSERT_TRUE(call.Play(c.Steps));
  PtySession &s = call.Session();
  EXPECT_EQ(s.WaitExit(), c.ExitCode) << s.Transcript();
  if (c.RunError) {
    EXPECT_TRUE(EndsWithRunError(s.Output(), c.ExitCode));
  }
  // However the door ends, the caller's terminal is as the door found it.
  termios t{};
  ASSERT_TRUE(s.TerminalModes(t));
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), tcflag_t(ECHO | ICANON));
  EXPECT_EQ(SnapshotBesideLocks(b.GFiles()), before) << "GFILES changed:\n" << s.Transcript();
}

// ---- a full disk -------------------------------------------------------------

// GFILES on a tmpfs of 64 KiB that a filler file has used up, so that any new
// page of data fails with ENOSPC (28), while existing files read as before.
class FullDisk : public ::testing::TestWithParam<FaultCase> {
protected:
  void SetUp() override {
    if (mount("tmpfs", b_.GFiles().c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_)
      umount2(b_.GFiles().c_str(), MNT_DETACH);
  }
  void Fill() {
    int fd = open((b_.GFiles() + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    int err = errno;
    close(fd);
    ASSERT_EQ(err, ENOSPC);
    // Even one more byte in a new file finds no room.
    fd = open((b_.GFiles() + "/probe").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "x", 1), -1);
    close(fd);
    unlink((b_.GFiles() + "/probe").c_str());
  }
  TempBoard b_;
  bool mounted_ = false;
};

TEST_P(FullDisk, OldRecordStaysWholeAndTheDoorSaysSo) {
  const FaultCase &c = GetParam();
  MakeBoard(b_, c.SecLevel);
  WriteOldRecords(b_);
  if (c.Prepare)
    c.Prepare(b_);
  ASSERT_NO_FATAL_FAILURE(Fill());
  RunFault(b_, c, false);
}

const std::vector<Step> kToNewsAnswerN = {{"issue date: 12/01/2026? ", ""}, {"[Y/N]: ", "N"}};
const std::vector<Step> kNoNews = {{"[No News available] \r\n", ""}};
// The sysop's K, refused by the news file, then C to leave sysop mode.
const std::vector<Step> kKillNewsRefused =
    Then(kToSysopPrompt, {{"", "K"},
                          {"Kill News ", ""},
                          {"[Y/N]: ", "Y"},
                          {"News file error. Cannot Kill.\r\n", ""},
                          {"[C,D,K,W,?]: ", "C"}});
// The sysop's W with the typed lines, then /s, refused by the news file.
std::vector<Step> WriteNewsRefused(const std::string &lines) {
  return Then(kToSysopPrompt, {{"", "W"},
                               {"Enter Text [/s to save]: \r\n\r\n", lines + "/s\r"},
                               {"Saving..\r\nFile Error...\r\n", ""}});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FullDisk,
    ::testing::Values(
        // The save is not tested by the door: the report with ENOSPC.
        FaultCase{"MessageSave", 10, nullptr,
                  Then(kToQuestion, {{"", "Y"},
                                     {"Enter Message [71 chars]: \r\n", "disk is full\r"},
                                     {"Is this what you want? [Y/N]: ", "Y"},
                                     {"Saving...\r\nRuntime error 028 at ", ""}}),
                  28, true},
        FaultCase{"DeleteMessages", 255, nullptr,
                  Then(kToSysopPrompt, {{"", "D"},
                                        {"Delete Next User Messages? ", ""},
                                        {"[Y/N]: ", "Y"},
                                        {"Runtime error 028 at ", ""}}),
                  28, true},
        FaultCase{"KillNews", 255, nullptr, Then(kKillNewsRefused, kToNewsAnswerN), 0, false},
        FaultCase{"WriteNews", 255, nullptr, Then(WriteNewsRefused("new issue\r"), kToNewsAnswerN),
                  0, false},
        // The board's log takes the first write of the call; its failure is
        // the report too, before anything is saved.
        FaultCase{"SysopLogAppend", 10, [](const TempBoard &b) { b.CreateLog(); },
                  Then(kToQuestion, {{"", "Y"}, {"Runtime error 028 at ", ""}}), 28, true}),
    CaseName);

// ---- GFILES read-only, missing; a record file that is a directory -------------

// Root may write into any directory, so these run the door as user 65534.
class Unwritable : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Unwritable, DoorReportsAndChangesNothing) {
  const FaultCase &c = GetParam();
  TempBoard b;
  MakeBoard(b, c.SecLevel);
  if (std::string why = NobodyUnavailable(b.Path()); !why.empty())
    GTEST_SKIP() << why;
  b.OpenToNobody();
  chmod(b.GFiles().c_str(), 0777);
  c.Prepare(b);
  RunFault(b, c, true);
}

INSTANTIATE_TEST_SUITE_P(Faults, Unwritable,
                         ::testing::Values(
                             // The first caller's repair cannot create the file: EACCES (13).
                             FaultCase{"FirstCallerReadOnlyGFiles",
                                       10,
                                       [](const TempBoard &b) { chmod(b.GFiles().c_str(), 0555); },
                                       {{"Runtime error 013 at ", ""}},
                                       13,
                                       true},
                             // The file itself may be written, but a new record is made beside it.
                             FaultCase{"SaveIntoReadOnlyGFiles", 10,
                                       [](const TempBoard &b) {
                                         WriteOldRecords(b);
                                         chmod((b.GFiles() + "/Message.QND").c_str(), 0666);
                                         chmod(b.GFiles().c_str(), 0555);
                                       },
                                       Then(kToQuestion,
                                            {{"", "Y"},
                                             {"Enter Message [71 chars]: \r\n", "read only\r"},
                                             {"Is this what you want? [Y/N]: ", "Y"},
                                             {"Saving...\r\nRuntime error 013 at ", ""}}),
                                       13, true},
                             // A message file that may not be written is not replaced either.
                             FaultCase{"ReadOnlyMessageFile",
                                       10,
                                       [](const TempBoard &b) {
                                         WriteOldRecords(b);
                                         chmod((b.GFiles() + "/Message.QND").c_str(), 0444);
                                       },
                                       {{"Runtime error 013 at ", ""}},
                                       13,
                                       true},
                             FaultCase{"ReadOnlyNewsFileKill", 255,
                                       [](const TempBoard &b) {
                                         WriteOldRecords(b);
                                         chmod((b.GFiles() + "/Message.QND").c_str(), 0666);
                                         chmod((b.GFiles() + "/NEWS.QND").c_str(), 0444);
                                       },
                                       Then(kKillNewsRefused, kNoNews), 0, false},
                             FaultCase{"ReadOnlyNewsFileWrite", 255,
                                       [](const TempBoard &b) {
                                         WriteOldRecords(b);
                                         chmod((b.GFiles() + "/Message.QND").c_str(), 0666);
                                         chmod((b.GFiles() + "/NEWS.QND").c_str(), 0444);
                                       },
                                       Then(WriteNewsRefused(""), kNoNews), 0, false}),
                         CaseName);

class Unusable : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Unusable, DoorReportsAndChangesNothing) {
  const FaultCase &c = GetParam();
  TempBoard b;
  MakeBoard(b, c.SecLevel);
  c.Prepare(b);
  RunFault(b, c, false);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Unusable,
    ::testing::Values(
        // ENOENT (2): nothing to repair into.
        FaultCase{"MissingGFiles",
                  10,
                  [](const TempBoard &b) { std::filesystem::remove_all(b.GFiles()); },
                  {{"Runtime error 002 at ", ""}},
                  2,
                  true},
        // A record file cut short by another program: the read goes past
        // its end (100) right after the welcome screen; the file is left as
        // it is for the sysop to see.
        FaultCase{"ShortMessageFile",
                  10,
                  [](const TempBoard &b) {
                    b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOldLines).substr(0, 1281));
                  },
                  {{kEndOfWelcome + "Runtime error 100 at ", ""}},
                  100,
                  true},
        FaultCase{"EmptyMessageFile",
                  10,
                  [](const TempBoard &b) { b.Write(b.GFiles() + "/Message.QND", ""); },
                  {{kEndOfWelcome + "Runtime error 100 at ", ""}},
                  100,
                  true},
        FaultCase{"ShortNewsFile", 10,
                  [](const TempBoard &b) {
                    b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOldLines));
                    b.Write(b.GFiles() + "/NEWS.QND",
                            NewsRecord(kOldNewsDate, kOldNews).substr(0, 3850));
                  },
                  Then(kToQuestion, {{"", "N"},
                                     {"[Press Any Key]", " "},
                                     {"[Checking for news]  \r\nRuntime error 100 at ", ""}}),
                  100, true},
        // EISDIR (21): the open fails, so does the repair.
        FaultCase{"MessageFileIsDirectory",
                  10,
                  [](const TempBoard &b) {
                    std::filesystem::create_directory(b.GFiles() + "/Message.QND");
                  },
                  {{"Runtime error 021 at ", ""}},
                  21,
                  true},
        FaultCase{"NewsFileIsDirectoryKill", 255,
                  [](const TempBoard &b) {
                    b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOldLines));
                    std::filesystem::create_directory(b.GFiles() + "/NEWS.QND");
                  },
                  Then(kKillNewsRefused, kNoNews), 0, false},
        FaultCase{"NewsFileIsDirectoryWrite", 255,
                  [](const TempBoard &b) {
                    b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOldLines));
                    std::filesystem::create_directory(b.GFiles() + "/NEWS.QND");
                  },
                  Then(WriteNewsRefused("a line\r"), kNoNews), 0, false}),
    CaseName);

// ---- drop files that are huge or binary ---------------------------------------

// Keys for a whole call of an ordinary caller on a board without news: no
// message, a key for the pause, and the door ends by itself.
constexpr std::string_view kWholeCall = "N ";

std::string Random(std::size_t n, std::uint32_t seed, std::string_view avoid = {}) {
  std::mt19937 gen(seed);
  std::string s;
  s.reserve(n);
  while (s.size() < n) {
    char ch = static_cast<char>(gen() & 0xFF);
    if (avoid.find(ch) == std::string_view::npos)
      s += ch;
  }
  return s;
}

// The door's peak memory once the drop file is read and the first screens are
// done: it waits at the pause; then the call ends with a key.
struct Peak {
  int Code;
  long Kb;
  std::string Output;
};
Peak PeakOfCall(const TempBoard &b) {
  PipedProgram d(DoorOptions(kDoorBin, b), OutputMode::Pipe);
  Peak p{-1, -1, ""};
  if (d.WaitFor("Write Message For Next Users? ", 30s) && d.Send("N") &&
      d.WaitFor("[Press Any Key]"))
    p.Kb = d.PeakKb();
  d.Send(" ");
  d.CloseInput();
  p.Code = d.WaitExit();
  p.Output = d.Output();
  return p;
}

// A drop-file line of 50 MB costs no more memory than the field keeps: the
// door's peak resident set stays within a few MB of an ordinary call's, and
// the status screen shows the alias cut to its 30 characters.
TEST(HugeDropFile, FiftyMegabyteLineCostsNoMemory) {
  TempBoard plain;
  MakeBoard(plain, 10);
  Peak base = PeakOfCall(plain);
  ASSERT_EQ(base.Code, 0) << Escape(base.Output);
  ASSERT_GT(base.Kb, 0) << "no VmHWM in /proc";

  struct Case {
    const char *Name;
    std::function<std::string()> Alias;
    std::string Tag; // what the status screen shows of it
  } cases[] = {
      {"letters", [] { return std::string(50 << 20, 'x'); }, std::string(30, 'X') + " #12!"},
      // Any byte but the line ends and Ctrl-Z, which would end the line or file.
      {"binary", [] { return Random(50 << 20, 7, std::string_view("\r\n\x1A", 3)); }, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TempBoard b;
    b.WriteConfig();
    {
      Caller caller;
      caller.Alias = c.Alias();
      b.WriteChain(caller);
    } // the test's own copy is gone before the door starts
    Peak run = PeakOfCall(b);
    EXPECT_EQ(run.Code, 0);
    EXPECT_NE(run.Output.find("[No News available] "), std::string::npos);
    if (!c.Tag.empty()) {
      EXPECT_NE(run.Output.find(c.Tag), std::string::npos);
    }
    EXPECT_LT(run.Output.size(), base.Output.size() + 1024) << "the alias was not cut";
    EXPECT_GT(run.Kb, 0);
    EXPECT_LE(run.Kb, base.Kb + 4096)
        << "ordinary call " << base.Kb << " KB, with the huge line " << run.Kb << " KB";
    RecordProperty(std::string("peak_kb_") + c.Name, std::to_string(run.Kb));
    std::printf("drop file with a 50 MB %s line: peak %ld KB (ordinary call %ld KB)\n", c.Name,
                run.Kb, base.Kb);
  }
  RecordProperty("peak_kb_ordinary", std::to_string(base.Kb));
}

// Random bytes as the drop file: the number reader refuses them (106), or a
// Ctrl-Z ended the file before any number and the call runs on empty fields.
// Never a crash, never another code.
TEST(BinaryDropFile, RandomBytesGive106OrAnEmptyCaller) {
  int refused = 0;
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempBoard b;
    b.WriteConfig();
    b.Write("CHAIN.TXT", Random(64 << 10, seed));
    PipedRun run = RunPiped(DoorOptions(kDoorBin, b), kWholeCall);
    if (run.Code == 106) {
      ++refused;
      // Refused before anything reached the caller but the report.
      EXPECT_TRUE(EndsWithRunError(run.Output, 106));
      EXPECT_EQ(run.Output.find("\r\n"), run.Output.size() - 2) << Escape(run.Output);
    } else {
      EXPECT_EQ(run.Code, 0) << Escape(run.Output);
      EXPECT_NE(run.Output.find("[No News available] "), std::string::npos) << Escape(run.Output);
    }
  }
  RecordProperty("refused_with_106", std::to_string(refused));
  EXPECT_GT(refused, 0);
}

// ---- killed in the middle of a save ---------------------------------------------

// The signal comes at once after the confirming Y, after "Saving...", or
// after a random delay of up to 3 ms. SIGKILL cannot be held off: Message.QND
// then holds the old record or the new one, whole, and no temporary file has
// taken its name (one may stay behind under its own hidden name). SIGHUP and
// SIGTERM are held while the record is replaced: the door ends with code 0
// and leaves no temporary file at all.
class SignalDuringSave : public ::testing::TestWithParam<int> {};

TEST_P(SignalDuringSave, RecordIsOldOrNewAndWhole) {
  const int sig = GetParam();
  TempBoard b;
  MakeBoard(b, 10);
  std::string current = MessageRecord(kOldLines);
  b.Write(b.GFiles() + "/Message.QND", current);
  std::mt19937 gen(20261222);
  int kept_old = 0, got_new = 0, temp_left = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string typed = "signal round " + std::to_string(round);
    // The new record: the four newer lines moved up, the typed one last.
    std::vector<std::string> next = ParseMessage(current).Lines;
    next.erase(next.begin());
    next.push_back(typed);
    const std::string expect_new = Show(ParseMessage(MessageRecord(next)));

    Call call(DoorOptions(kDoorBin, b));
    ASSERT_TRUE(call.Play(Then(kToQuestion, {{"", "Y"},
                                             {"Enter Message [71 chars]: \r\n", typed + "\r"},
                                             {"Is this what you want? [Y/N]: ", "Y"}})));
    PtySession &s = call.Session();
    switch (round % 3) {
    case 0:
      break;
    case 1:
      ASSERT_TRUE(call.SkipPast("Saving...\r\n"));
      break;
    default:
      std::this_thread::sleep_for(std::chrono::microseconds(gen() % 3000));
      break;
    }
    s.Signal(sig);
    ASSERT_EQ(s.WaitExit(), sig == SIGKILL ? 128 + SIGKILL : 0) << s.Transcript();

    std::string now = b.Read(b.GFiles() + "/Message.QND");
    ASSERT_EQ(now.size(), 1282u);
    if (now == current) {
      ++kept_old;
    } else {
      ASSERT_EQ(Show(ParseMessage(now)), expect_new) << "neither the old record nor the new one";
      ++got_new;
    }
    for (const std::string &name : EntriesBesideLocks(b.GFiles())) {
      if (name == "Message.QND")
        continue;
      // Only the save's new file may be there, never a second record name.
      ASSERT_EQ(name, ".Message.QND.new");
      EXPECT_EQ(sig, SIGKILL) << "a held signal left " << name;
      ++temp_left;
      unlink((b.GFiles() + "/" + name).c_str());
    }
    current = now;
  }
  RecordProperty("kept_old", std::to_string(kept_old));
  RecordProperty("got_new", std::to_string(got_new));
  RecordProperty("temp_left", std::to_string(temp_left));
  std::printf("%s during save: %d kept the old record, %d had the new, %d temp files left\n",
              strsignal(sig), kept_old, got_new, temp_left);
}

INSTANTIATE_TEST_SUITE_P(Faults, SignalDuringSave, ::testing::Values(SIGKILL, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// ---- hang-ups at every prompt -----------------------------------------------------

struct Prompt {
  const char *Name;
  int SecLevel;
  std::vector<Step> Steps; // up to the prompt, where the door waits for a key
};

enum class HangUpBy { Hup, Term, LineDrop };

const Prompt kPrompts[] = {
    {"Question", 10, kToQuestion},
    {"LineEditor", 10,
     Then(kToQuestion,
          {{"", "Y"}, {"Enter Message [71 chars]: \r\n", "half a mess"}, {"half a mess", ""}})},
    {"Confirmation", 10,
     Then(kToQuestion, {{"", "Y"},
                        {"Enter Message [71 chars]: \r\n", "not yet saved\r"},
                        {"Is this what you want? [Y/N]: ", ""}})},
    {"Pause", 10, Then(kToQuestion, {{"", "N"}, {PausePrompt(), ""}})},
    {"SysopPrompt", 255, kToSysopPrompt},
    {"DeleteQuestion", 255,
     Then(kToSysopPrompt, {{"", "D"}, {"Delete Next User Messages? ", ""}, {"[Y/N]: ", ""}})},
    {"KillQuestion", 255, Then(kToSysopPrompt, {{"", "K"}, {"Kill News ", ""}, {"[Y/N]: ", ""}})},
    {"NewsEditor", 255,
     Then(kToSysopPrompt, {{"", "W"},
                           {"Enter Text [/s to save]: \r\n\r\n", "first line\r"},
                           {"first line\r\n", "half a news li"},
                           {"half a news li", ""}})},
    {"NewsQuestion", 10,
     Then(kToQuestion, {{"", "N"},
                        {"[Press Any Key]", " "},
                        {"[Checking for news]  \r\n", ""},
                        {"issue date: 12/01/2026? ", ""},
                        {"[Y/N]: ", ""}})},
    {"NewsPause", 10,
     Then(kToQuestion, {{"", "N"},
                        {"[Press Any Key]", " "},
                        {"issue date: 12/01/2026? ", ""},
                        {"[Y/N]: ", "Y"},
                        {"[-End of news-]\r\n", ""},
                        {PausePrompt(), ""}})},
};

class HangUpAt : public ::testing::TestWithParam<std::tuple<int, HangUpBy>> {};

std::string HangUpName(const ::testing::TestParamInfo<std::tuple<int, HangUpBy>> &info) {
  const char *by[] = {"Sighup", "Sigterm", "LineDrop"};
  return std::string(kPrompts[std::get<0>(info.param)].Name) +
         by[static_cast<int>(std::get<1>(info.param))];
}

// The caller goes at the prompt: the door ends within a moment with code 0,
// writes nothing more, puts the terminal back as it found it, saves nothing
// that was being typed, and leaves no process of the call behind.
TEST_P(HangUpAt, EndsAtOnceRestoresTerminalSavesNothing) {
  const Prompt &p = kPrompts[std::get<0>(GetParam())];
  const HangUpBy by = std::get<1>(GetParam());
  TempBoard b;
  MakeBoard(b, p.SecLevel);
  b.CreateLog();
  WriteOldRecords(b);
  Call call(DoorOptions(kDoorBin, b));
  ASSERT_TRUE(call.Play(p.Steps));
  PtySession &s = call.Session();
  // Everything the caller's actions may change is settled at the prompt.
  auto before = Snapshot(b.GFiles());
  termios raw{};
  ASSERT_TRUE(s.TerminalModes(raw));
  ASSERT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << "the door did not put the terminal raw";
  const std::size_t at_signal = s.Output().size();

  if (by == HangUpBy::LineDrop)
    s.CloseMaster();
  else
    s.Signal(by == HangUpBy::Hup ? SIGHUP : SIGTERM);
  // "At once" is the deadline: a door that went on waiting for keys, or that
  // finished the screen first, would still be running at its end.
  const pid_t pid = s.Pid();
  EXPECT_EQ(s.WaitExit(5s), 0) << s.Transcript();
  errno = 0;
  EXPECT_EQ(kill(-pid, 0), -1) << "a process of the call's group is still alive";
  EXPECT_EQ(errno, ESRCH);

  if (by != HangUpBy::LineDrop) {
    EXPECT_EQ(s.Output().substr(at_signal), "") << "written after the hang-up:\n"
                                                << Escape(s.Output().substr(at_signal));
    termios after{};
    ASSERT_TRUE(s.TerminalModes(after));
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
    EXPECT_EQ(after.c_iflag & ICRNL, tcflag_t(ICRNL));
    EXPECT_EQ(after.c_oflag & (OPOST | ONLCR), tcflag_t(OPOST | ONLCR));
  }
  EXPECT_EQ(Snapshot(b.GFiles()), before);
  EXPECT_EQ(b.Read(b.GFiles() + "/Message.QND"), MessageRecord(kOldLines));
  EXPECT_EQ(b.Read(b.GFiles() + "/NEWS.QND"), NewsRecord(kOldNewsDate, kOldNews));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HangUpAt,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kPrompts))),
                       ::testing::Values(HangUpBy::Hup, HangUpBy::Term, HangUpBy::LineDrop)),
    HangUpName);

// ---- standard output gone -----------------------------------------------------------

// The board closed its end of the door's output before the door wrote: the
// first write fails with EPIPE, which is a hang-up (code 0). Standard input
// stays open, so a door that missed it would wait for keys for ever.
TEST(StdoutGone, BrokenPipeAtStartIsAHangUp) {
  TempBoard b;
  MakeBoard(b, 10);
  WriteOldRecords(b);
  auto before = Snapshot(b.Path());
  PipedProgram d(DoorOptions(kDoorBin, b), OutputMode::BrokenPipe);
  EXPECT_EQ(d.WaitExit(10s), 0);
  EXPECT_EQ(Snapshot(b.Path()), before);
}

// The board went while the caller confirmed: the echo of the Y fails, the door
// ends as on a hang-up before the save begins, and the file keeps its record.
TEST(StdoutGone, BrokenPipeAtConfirmationSavesNothing) {
  TempBoard b;
  MakeBoard(b, 10);
  WriteOldRecords(b);
  auto before = Snapshot(b.GFiles());
  PipedProgram d(DoorOptions(kDoorBin, b), OutputMode::Pipe);
  ASSERT_TRUE(d.WaitFor("Write Message For Next Users? "));
  ASSERT_TRUE(d.Send("Y"));
  ASSERT_TRUE(d.WaitFor("Enter Message [71 chars]: \r\n"));
  ASSERT_TRUE(d.Send("never saved\r"));
  ASSERT_TRUE(d.WaitFor("Is this what you want? [Y/N]: ")) << Escape(d.Output());
  d.CloseOutput();
  ASSERT_TRUE(d.Send("Y"));
  EXPECT_EQ(d.WaitExit(10s), 0);
  EXPECT_EQ(Snapshot(b.GFiles()), before);
}

// A save under way over pipes: the message save (an ordinary caller) or the
// news save (a sysop's W). Reach returns once the door has said "Saving..."
// or "Saving.."; Whole checks the record afterwards: the old one or the new
// one, whole.
struct SaveKind {
  const char *Name;
  const char *Record; // in GFILES
  void (*Reach)(PipedProgram &d);
  void (*Whole)(const std::string &now);
};

void ReachMessageSave(PipedProgram &d) {
  ASSERT_TRUE(d.WaitFor("Write Message For Next Users? ")) << Escape(d.Output());
  ASSERT_TRUE(d.Send("Y"));
  ASSERT_TRUE(d.WaitFor("Enter Message [71 chars]: \r\n")) << Escape(d.Output());
  ASSERT_TRUE(d.Send("gone while saving\r"));
  ASSERT_TRUE(d.WaitFor("Is this what you want? [Y/N]: ")) << Escape(d.Output());
  ASSERT_TRUE(d.Send("Y"));
  ASSERT_TRUE(d.WaitFor("Saving...\r\n")) << Escape(d.Output());
}
void WholeMessage(const std::string &now) {
  if (now == MessageRecord(kOldLines))
    return;
  std::vector<std::string> next = {kOldLines[1], kOldLines[2], kOldLines[3], kOldLines[4],
                                   "gone while saving"};
  EXPECT_EQ(Show(ParseMessage(now)), Show(ParseMessage(MessageRecord(next))));
}

void ReachNewsSave(PipedProgram &d) {
  ASSERT_TRUE(d.WaitFor("Write Message For Next Users? ")) << Escape(d.Output());
  ASSERT_TRUE(d.Send("N "));
  ASSERT_TRUE(d.WaitFor("[C,D,K,W,?]: ")) << Escape(d.Output());
  ASSERT_TRUE(d.Send("W"));
  ASSERT_TRUE(d.WaitFor("Enter Text [/s to save]: \r\n\r\n")) << Escape(d.Output());
  ASSERT_TRUE(d.Send("gone while saving\r/s\r"));
  ASSERT_TRUE(d.WaitFor("Saving..\r\n")) << Escape(d.Output());
}
void WholeNews(const std::string &now) {
  if (now == NewsRecord(kOldNewsDate, kOldNews))
    return;
  // The new issue: today's date (ten characters), the typed line, END, and
  // thirteen empty lines.
  NewsFields n = ParseNews(now);
  ASSERT_EQ(n.Size, 3851u);
  EXPECT_EQ(n.Date.size(), 10u) << n.Date;
  std::vector<std::string> want = {"gone while saving", "END"};
  want.resize(15);
  EXPECT_EQ(n.Lines, want);
}
void PrintTo(const SaveKind &k, std::ostream *os) { *os << k.Name; }

const SaveKind kSaves[] = {
    {"Message", "Message.QND", ReachMessageSave, WholeMessage},
    {"News", "NEWS.QND", ReachNewsSave, WholeNews},
};

class HangUpInSave : public ::testing::TestWithParam<SaveKind> {
protected:
  void SetUp() override {
    MakeBoard(b_, std::string(GetParam().Name) == "News" ? 255 : 10);
    WriteOldRecords(b_);
  }
  // After a hang-up in the middle of a save the record is whole and nothing
  // else is in GFILES: the door ended cleanly, so no temporary file may stay.
  void ExpectWholeAndNoLeftovers() {
    GetParam().Whole(b_.Read(b_.GFiles() + "/" + GetParam().Record));
    EXPECT_EQ(EntriesBesideLocks(b_.GFiles()),
              (std::vector<std::string>{"Message.QND", "NEWS.QND"}));
  }
  TempBoard b_;
};

// The board goes just after "Saving...": the door's next write ("Saved...")
// fails with EPIPE while the record is being replaced. The hang-up must not
// cut the replace short.
TEST_P(HangUpInSave, BrokenPipeKeepsRecordWholeAndLeavesNoTempFile) {
  PipedProgram d(DoorOptions(kDoorBin, b_), OutputMode::Pipe);
  ASSERT_NO_FATAL_FAILURE(GetParam().Reach(d));
  d.CloseOutput();
  EXPECT_EQ(d.WaitExit(10s), 0);
  ExpectWholeAndNoLeftovers();
}

// The board stops reading the door's output (a stalled connection) during a
// save, then ends the door with SIGTERM: the door is stuck in a write, but the
// signal must still end it.
TEST_P(HangUpInSave, SigtermWhileOutputStalledEndsTheDoor) {
  PipedProgram d(DoorOptions(kDoorBin, b_), OutputMode::Pipe);
  ASSERT_NO_FATAL_FAILURE(GetParam().Reach(d));
  d.StopReading();
  ASSERT_TRUE(d.FillOutput());
  // The signal is meant for the replace itself: it comes once the temporary
  // file is there (or the save is already over). The file system gives no
  // bytes to wait for, so its state is looked at every millisecond.
  const std::string path = b_.GFiles() + "/" + GetParam().Record;
  const std::string old_record = b_.Read(path);
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end && EntriesBesideLocks(b_.GFiles()).size() == 2 &&
         b_.Read(path) == old_record)
    std::this_thread::sleep_for(1ms);
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(5s), 0) << "the door did not end on SIGTERM (-1: killed at the deadline)";
  ExpectWholeAndNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Faults, HangUpInSave, ::testing::ValuesIn(kSaves),
                         [](const ::testing::TestParamInfo<SaveKind> &info) {
                           return std::string(info.param.Name);
                         });

// A hang-up that comes while the record is being replaced: the door finishes
// the replace, then ends with code 0 and gives the caller's terminal back in
// the modes it found it in. The door is held inside its rename while the
// signal comes.
struct HeldHangUp {
  const char *Name;
  int SecLevel;
  const char *Record;
  std::vector<Step> Steps; // up to the save
  int Sig;
  void (*Whole)(const std::string &now);
};
void PrintTo(const HeldHangUp &k, std::ostream *os) { *os << k.Name; }

const std::vector<Step> kToMessageSave =
    Then(kToQuestion, {{"", "Y"},
                       {"Enter Message [71 chars]: \r\n", "gone while saving\r"},
                       {"Is this what you want? [Y/N]: ", "Y"}});
const std::vector<Step> kToNewsSave = Then(
    kToSysopPrompt, {{"", "W"}, {"Enter Text [/s to save]: \r\n\r\n", "gone while saving\r/s\r"}});

class HangUpDuringReplace : public ::testing::TestWithParam<HeldHangUp> {};

TEST_P(HangUpDuringReplace, RecordIsNewAndTerminalRestored) {
  const HeldHangUp &k = GetParam();
  TempBoard b;
  MakeBoard(b, k.SecLevel);
  WriteOldRecords(b);
  const std::string path = b.GFiles() + "/" + k.Record;
  const std::string old = b.Read(path);
  RenamePause pause(k.Record);
  Call call(pause.Add(DoorOptions(kDoorBin, b)));
  ASSERT_TRUE(call.Play(k.Steps));
  PtySession &s = call.Session();
  ASSERT_TRUE(pause.Reached()) << s.Transcript();
  termios raw{};
  ASSERT_TRUE(s.TerminalModes(raw));
  ASSERT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << "the door did not put the terminal raw";
  s.Signal(k.Sig);
  pause.Release();
  EXPECT_EQ(s.WaitExit(5s), 0) << s.Transcript();

  termios after{};
  ASSERT_TRUE(s.TerminalModes(after));
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
  EXPECT_EQ(after.c_iflag & ICRNL, tcflag_t(ICRNL));
  EXPECT_EQ(after.c_oflag & (OPOST | ONLCR), tcflag_t(OPOST | ONLCR));
  const std::string now = b.Read(path);
  EXPECT_NE(now, old) << "the replace was cut short";
  k.Whole(now);
  EXPECT_EQ(EntriesBesideLocks(b.GFiles()), (std::vector<std::string>{"Message.QND", "NEWS.QND"}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HangUpDuringReplace,
    ::testing::Values(
        HeldHangUp{"MessageSighup", 10, "Message.QND", kToMessageSave, SIGHUP, WholeMessage},
        HeldHangUp{"MessageSigterm", 10, "Message.QND", kToMessageSave, SIGTERM, WholeMessage},
        HeldHangUp{"NewsSighup", 255, "NEWS.QND", kToNewsSave, SIGHUP, WholeNews}),
    [](const ::testing::TestParamInfo<HeldHangUp> &info) { return std::string(info.param.Name); });

// Descriptor 1 not open at all is no hang-up but a failing write: EBADF (9).
// The report itself cannot be written; the code says it. The files that the
// door opened meanwhile (and that took descriptor 1) are untouched.
TEST(StdoutGone, ClosedDescriptorIsRunError9) {
  TempBoard b;
  MakeBoard(b, 10);
  b.CreateLog();
  WriteOldRecords(b);
  auto before = Snapshot(b.Path());
  auto gfiles = Snapshot(b.GFiles());
  PipedProgram d(DoorOptions(kDoorBin, b), OutputMode::Closed);
  EXPECT_EQ(d.WaitExit(10s), 9);
  EXPECT_EQ(Snapshot(b.Path()), before);
  EXPECT_EQ(Snapshot(b.GFiles()), gfiles);
}

} // namespace
