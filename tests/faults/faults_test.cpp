// Faults injected under the real door, the way a board meets them: a full
// disk, a GFILES directory that is missing or read-only, a record file that is
// a directory or cut short, drop files that are huge or binary, a kill in the
// middle of a save, hang-ups at every prompt, a standard output that is gone.
// Each test checks what the door says, how it ends, and that the files in
// GFILES are exactly as before (nothing lost, nothing left behind).
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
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

#include "fault_util.h"
#include "support/board.h"
#include "support/pty_session.h"

using namespace std::chrono_literals;

namespace {

const std::string kDoor = BRAVIK_BIN;

const std::array<std::string, 5> kOldLines = {"first of five", "the second one", "third", "fourth",
                                              "fifth and newest"};
const std::string kOldNewsDate = "12/01/2026";
const std::vector<std::string> kOldNews = {"Board meeting on Friday.", "Bring disks.", "END"};

// One exchange with the door: wait for its bytes, then type.
struct Step {
  std::string Wait;
  std::string Send;
};

// The waits run in order through the output, each after the one before, so a
// text that the door shows twice is met at the right time.
void Drive(PtySession &s, const std::vector<Step> &steps, std::size_t &from) {
  for (const Step &st : steps) {
    if (!st.Wait.empty()) {
      ASSERT_WAIT_FOR(s, st.Wait, 10s, from);
      from = s.Find(st.Wait, from);
    }
    if (!st.Send.empty()) {
      ASSERT_TRUE(s.Send(st.Send)) << "cannot type " << Escape(st.Send);
    }
  }
}

// The run-time error report as the last line of the output: "Runtime error
// NNN at SSSS:OOOO." CR LF, the location in capital hexadecimal digits.
::testing::AssertionResult EndsWithRunError(const std::string &out, int code) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", code);
  const std::string h = head;
  const std::size_t len = h.size() + 9 + 3; // SSSS:OOOO . CR LF
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  bool ok = out.size() >= len;
  if (ok) {
    std::string_view line = std::string_view(out).substr(out.size() - len);
    ok = line.substr(0, h.size()) == h && line.substr(h.size() + 9) == ".\r\n" &&
         line[h.size() + 4] == ':';
    for (std::size_t i = 0; ok && i < 9; ++i)
      ok = i == 4 || hex(line[h.size() + i]);
  }
  if (ok)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no \"" << h << "XXXX:XXXX.\" at the end of\n"
                                       << Escape(out);
}

// Keys from the welcome screen to a given point.
const std::vector<Step> kToQuestion = {{"Write Message For Next Users? ", ""}, {"[Y/N]: ", ""}};

std::vector<Step> Then(std::vector<Step> a, const std::vector<Step> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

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
  b.WriteFile(b.GFiles() + "/Message.QND", MessageFile(kOldLines));
  b.WriteFile(b.GFiles() + "/NEWS.QND", NewsFile(kOldNewsDate, kOldNews));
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
  auto before = Snapshot(b.GFiles());
  PtyOptions o = DoorOptions(kDoor, b);
  PtySession s(unprivileged ? Unprivileged(o) : o);
  std::size_t from = 0;
  ASSERT_NO_FATAL_FAILURE(Drive(s, c.Steps, from));
  EXPECT_EQ(s.WaitExit(), c.ExitCode) << s.Transcript();
  if (c.RunError) {
    EXPECT_TRUE(EndsWithRunError(s.Output(), c.ExitCode));
  }
  EXPECT_EQ(Snapshot(b.GFiles()), before) << "GFILES changed:\n" << s.Transcript();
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
        FaultCase{"KillNews", 255, nullptr,
                  Then(Then(kToSysopPrompt, {{"", "K"},
                                             {"Kill News ", ""},
                                             {"[Y/N]: ", "Y"},
                                             {"News file error. Cannot Kill.\r\n", ""},
                                             {"[C,D,K,W,?]: ", "C"}}),
                       kToNewsAnswerN),
                  0, false},
        FaultCase{"WriteNews", 255, nullptr,
                  Then(Then(kToSysopPrompt, {{"", "W"},
                                             {"Enter Text [/s to save]: \r\n\r\n", "new issue\r"},
                                             {"", "/s\r"},
                                             {"Saving..\r\nFile Error...\r\n", ""}}),
                       kToNewsAnswerN),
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
  if (std::string why = NobodyUnavailable(b); !why.empty())
    GTEST_SKIP() << why;
  OpenBoardToNobody(b);
  chmod(b.GFiles().c_str(), 0777);
  c.Prepare(b);
  RunFault(b, c, true);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Unwritable,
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
                  Then(kToQuestion, {{"", "Y"},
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
                  Then(kToSysopPrompt, {{"", "K"},
                                        {"Kill News ", ""},
                                        {"[Y/N]: ", "Y"},
                                        {"News file error. Cannot Kill.\r\n", ""},
                                        {"[C,D,K,W,?]: ", "C"},
                                        {"[No News available] \r\n", ""}}),
                  0, false},
        FaultCase{"ReadOnlyNewsFileWrite", 255,
                  [](const TempBoard &b) {
                    WriteOldRecords(b);
                    chmod((b.GFiles() + "/Message.QND").c_str(), 0666);
                    chmod((b.GFiles() + "/NEWS.QND").c_str(), 0444);
                  },
                  Then(kToSysopPrompt, {{"", "W"},
                                        {"Enter Text [/s to save]: \r\n\r\n", "/s\r"},
                                        {"Saving..\r\nFile Error...\r\n", ""},
                                        {"[No News available] \r\n", ""}}),
                  0, false}),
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
        // its end (100); the file is left as it is for the sysop to see.
        FaultCase{"ShortMessageFile",
                  10,
                  [](const TempBoard &b) {
                    b.WriteFile(b.GFiles() + "/Message.QND",
                                MessageFile(kOldLines).substr(0, 1281));
                  },
                  {{"Runtime error 100 at ", ""}},
                  100,
                  true},
        FaultCase{"ShortNewsFile", 10,
                  [](const TempBoard &b) {
                    b.WriteFile(b.GFiles() + "/Message.QND", MessageFile(kOldLines));
                    b.WriteFile(b.GFiles() + "/NEWS.QND",
                                NewsFile(kOldNewsDate, kOldNews).substr(0, 3850));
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
                    b.WriteFile(b.GFiles() + "/Message.QND", MessageFile(kOldLines));
                    std::filesystem::create_directory(b.GFiles() + "/NEWS.QND");
                  },
                  Then(kToSysopPrompt, {{"", "K"},
                                        {"Kill News ", ""},
                                        {"[Y/N]: ", "Y"},
                                        {"News file error. Cannot Kill.\r\n", ""},
                                        {"[C,D,K,W,?]: ", "C"},
                                        {"[No News available] \r\n", ""}}),
                  0, false},
        FaultCase{"NewsFileIsDirectoryWrite", 255,
                  [](const TempBoard &b) {
                    b.WriteFile(b.GFiles() + "/Message.QND", MessageFile(kOldLines));
                    std::filesystem::create_directory(b.GFiles() + "/NEWS.QND");
                  },
                  Then(kToSysopPrompt, {{"", "W"},
                                        {"Enter Text [/s to save]: \r\n\r\n", "a line\r"},
                                        {"", "/s\r"},
                                        {"Saving..\r\nFile Error...\r\n", ""},
                                        {"[No News available] \r\n", ""}}),
                  0, false}),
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
  PipedDoor d({kDoor, b.Dir()}, OutputMode::Pipe);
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
    b.WriteFile("CHAIN.TXT", Random(64 << 10, seed));
    PipedRun run = RunPiped({kDoor, b.Dir()}, kWholeCall);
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
  std::string current = MessageFile(kOldLines);
  b.WriteFile(b.GFiles() + "/Message.QND", current);
  std::mt19937 gen(20261222);
  int kept_old = 0, got_new = 0, temp_left = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string typed = "signal round " + std::to_string(round);
    // The new record: the four newer lines moved up, the typed one last.
    std::array<std::string, 5> next;
    for (std::size_t i = 0; i < 4; ++i) {
      std::string_view f = current;
      std::size_t at = 2 + 256 * (i + 1);
      next[i] = std::string(f.substr(at + 1, static_cast<unsigned char>(f[at])));
    }
    next[4] = typed;
    const std::string expect_new = MessageContent(MessageFile(next));

    PtySession s(DoorOptions(kDoor, b));
    std::size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(
        Drive(s,
              Then(kToQuestion, {{"", "Y"},
                                 {"Enter Message [71 chars]: \r\n", typed + "\r"},
                                 {"Is this what you want? [Y/N]: ", "Y"}}),
              from));
    switch (round % 3) {
    case 0:
      break;
    case 1:
      ASSERT_WAIT_FOR(s, "Saving...\r\n", 10s, from);
      break;
    default:
      std::this_thread::sleep_for(std::chrono::microseconds(gen() % 3000));
      break;
    }
    s.Signal(sig);
    ASSERT_EQ(s.WaitExit(), sig == SIGKILL ? 128 + SIGKILL : 0) << s.Transcript();

    std::string now = b.ReadFile(b.GFiles() + "/Message.QND");
    ASSERT_EQ(now.size(), 1282u);
    if (now == current) {
      ++kept_old;
    } else {
      ASSERT_EQ(MessageContent(now), expect_new) << "neither the old record nor the new one";
      ++got_new;
    }
    for (const std::string &name : Entries(b.GFiles())) {
      if (name == "Message.QND")
        continue;
      // Only a hidden temporary file may be there, never a second record name.
      ASSERT_EQ(name.rfind(".", 0), 0u) << name;
      ASSERT_EQ(name.size(), std::string(".Message.QND.XXXXXX").size()) << name;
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
    {"Pause", 10, Then(kToQuestion, {{"", "N"}, {"[Press Any Key]", ""}})},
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
                        {"[Press Any Key]", ""}})},
};

// What is left of bytes without the CSI sequences (ESC [ ... final byte).
std::string WithoutEscapes(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E))
        ++i;
      continue;
    }
    out += bytes[i];
  }
  return out;
}

class HangUpAt : public ::testing::TestWithParam<std::tuple<int, HangUpBy>> {};

std::string HangUpName(const ::testing::TestParamInfo<std::tuple<int, HangUpBy>> &info) {
  const char *by[] = {"Sighup", "Sigterm", "LineDrop"};
  return std::string(kPrompts[std::get<0>(info.param)].Name) +
         by[static_cast<int>(std::get<1>(info.param))];
}

// The caller goes at the prompt: the door ends within a moment with code 0,
// writes nothing more, puts the terminal back as it found it, and saves
// nothing that was being typed.
TEST_P(HangUpAt, EndsAtOnceRestoresTerminalSavesNothing) {
  const Prompt &p = kPrompts[std::get<0>(GetParam())];
  const HangUpBy by = std::get<1>(GetParam());
  TempBoard b;
  MakeBoard(b, p.SecLevel);
  b.CreateLog();
  WriteOldRecords(b);
  PtySession s(DoorOptions(kDoor, b));
  std::size_t from = 0;
  ASSERT_NO_FATAL_FAILURE(Drive(s, p.Steps, from));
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
  EXPECT_EQ(s.WaitExit(5s), 0) << s.Transcript();

  if (by != HangUpBy::LineDrop) {
    EXPECT_EQ(WithoutEscapes(s.Output().substr(at_signal)), "")
        << "written after the hang-up:\n"
        << Escape(s.Output().substr(at_signal));
    termios after{};
    ASSERT_TRUE(s.TerminalModes(after));
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
    EXPECT_EQ(after.c_iflag & ICRNL, tcflag_t(ICRNL));
    EXPECT_EQ(after.c_oflag & (OPOST | ONLCR), tcflag_t(OPOST | ONLCR));
  }
  EXPECT_EQ(Snapshot(b.GFiles()), before);
  EXPECT_EQ(b.ReadFile(b.GFiles() + "/Message.QND"), MessageFile(kOldLines));
  EXPECT_EQ(b.ReadFile(b.GFiles() + "/NEWS.QND"), NewsFile(kOldNewsDate, kOldNews));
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
  auto before = Snapshot(b.Dir());
  PipedDoor d({kDoor, b.Dir()}, OutputMode::BrokenPipe);
  EXPECT_EQ(d.WaitExit(10s), 0);
  EXPECT_EQ(Snapshot(b.Dir()), before);
}

// The board went while the caller confirmed: the echo of the Y fails, the door
// ends as on a hang-up before the save begins, and the file keeps its record.
TEST(StdoutGone, BrokenPipeAtConfirmationSavesNothing) {
  TempBoard b;
  MakeBoard(b, 10);
  WriteOldRecords(b);
  auto before = Snapshot(b.GFiles());
  PipedDoor d({kDoor, b.Dir()}, OutputMode::Pipe);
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
  void (*Reach)(PipedDoor &d);
  void (*Whole)(const std::string &now);
};

void ReachMessageSave(PipedDoor &d) {
  ASSERT_TRUE(d.WaitFor("Write Message For Next Users? ")) << Escape(d.Output());
  ASSERT_TRUE(d.Send("Y"));
  ASSERT_TRUE(d.WaitFor("Enter Message [71 chars]: \r\n")) << Escape(d.Output());
  ASSERT_TRUE(d.Send("gone while saving\r"));
  ASSERT_TRUE(d.WaitFor("Is this what you want? [Y/N]: ")) << Escape(d.Output());
  ASSERT_TRUE(d.Send("Y"));
  ASSERT_TRUE(d.WaitFor("Saving...\r\n")) << Escape(d.Output());
}
void WholeMessage(const std::string &now) {
  if (now == MessageFile(kOldLines))
    return;
  std::array<std::string, 5> next = {kOldLines[1], kOldLines[2], kOldLines[3], kOldLines[4],
                                     "gone while saving"};
  EXPECT_EQ(MessageContent(now), MessageContent(MessageFile(next)));
}

void ReachNewsSave(PipedDoor &d) {
  ASSERT_TRUE(d.WaitFor("Write Message For Next Users? ")) << Escape(d.Output());
  ASSERT_TRUE(d.Send("N "));
  ASSERT_TRUE(d.WaitFor("[C,D,K,W,?]: ")) << Escape(d.Output());
  ASSERT_TRUE(d.Send("W"));
  ASSERT_TRUE(d.WaitFor("Enter Text [/s to save]: \r\n\r\n")) << Escape(d.Output());
  ASSERT_TRUE(d.Send("gone while saving\r/s\r"));
  ASSERT_TRUE(d.WaitFor("Saving..\r\n")) << Escape(d.Output());
}
void WholeNews(const std::string &now) {
  if (now == NewsFile(kOldNewsDate, kOldNews))
    return;
  // The new issue: today's date (ten characters), the typed line, END, and
  // thirteen empty lines.
  ASSERT_EQ(now.size(), 3851u);
  EXPECT_EQ(now[0], 10);
  EXPECT_EQ(now.substr(11, 18), std::string("\x11") + "gone while saving");
  EXPECT_EQ(now.substr(267, 4), std::string("\x03") + "END");
  for (std::size_t k = 2; k < 15; ++k)
    EXPECT_EQ(now[11 + 256 * k], 0) << "line " << k + 1;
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
    GetParam().Whole(b_.ReadFile(b_.GFiles() + "/" + GetParam().Record));
    EXPECT_EQ(Entries(b_.GFiles()), (std::vector<std::string>{"Message.QND", "NEWS.QND"}));
  }
  TempBoard b_;
};

// The board goes just after "Saving...": the door's next write ("Saved...")
// fails with EPIPE while the record is being replaced. The hang-up must not
// cut the replace short.
TEST_P(HangUpInSave, BrokenPipeKeepsRecordWholeAndLeavesNoTempFile) {
  PipedDoor d({kDoor, b_.Dir()}, OutputMode::Pipe);
  ASSERT_NO_FATAL_FAILURE(GetParam().Reach(d));
  d.CloseOutput();
  EXPECT_EQ(d.WaitExit(10s), 0);
  ExpectWholeAndNoLeftovers();
}

// The board stops reading the door's output (a stalled connection) during a
// save, then ends the door with SIGTERM: the door is stuck in a write, but the
// signal must still end it.
TEST_P(HangUpInSave, SigtermWhileOutputStalledEndsTheDoor) {
  PipedDoor d({kDoor, b_.Dir()}, OutputMode::Pipe);
  ASSERT_NO_FATAL_FAILURE(GetParam().Reach(d));
  d.StopReading();
  ASSERT_TRUE(d.FillOutput());
  // The signal is meant for the replace itself: it comes once the temporary
  // file is there (or the save is already over). The file system gives no
  // bytes to wait for, so its state is looked at every millisecond.
  const std::string path = b_.GFiles() + "/" + GetParam().Record;
  const std::string old_record = b_.ReadFile(path);
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end && Entries(b_.GFiles()).size() == 2 &&
         b_.ReadFile(path) == old_record)
    std::this_thread::sleep_for(1ms);
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(5s), 0) << "the door did not end on SIGTERM (-1: killed at the deadline)";
  ExpectWholeAndNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Faults, HangUpInSave, ::testing::ValuesIn(kSaves),
                         [](const ::testing::TestParamInfo<SaveKind> &info) {
                           return std::string(info.param.Name);
                         });

// Descriptor 1 not open at all is no hang-up but a failing write: EBADF (9).
// The report itself cannot be written; the code says it. The files that the
// door opened meanwhile (and that took descriptor 1) are untouched.
TEST(StdoutGone, ClosedDescriptorIsRunError9) {
  TempBoard b;
  MakeBoard(b, 10);
  b.CreateLog();
  WriteOldRecords(b);
  auto before = Snapshot(b.Dir());
  auto gfiles = Snapshot(b.GFiles());
  PipedDoor d({kDoor, b.Dir()}, OutputMode::Closed);
  EXPECT_EQ(d.WaitExit(10s), 9);
  EXPECT_EQ(Snapshot(b.Dir()), before);
  EXPECT_EQ(Snapshot(b.GFiles()), gfiles);
}

} // namespace

int main(int argc, char **argv) {
  MaybeRunAsNobody(argc, argv);
  // A door that ended before it read all its keys must not end the test.
  signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
