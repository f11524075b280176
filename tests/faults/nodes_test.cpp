// Several nodes on one board and the caller's line: a caller whose line has
// stalled keeps no other node from saving, nothing is written to a caller
// while the lock of several nodes is held (the real door traced with
// strace), and a plain call writes once per wait for the caller and once at
// its end.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/bytes.h"
#include "support/call.h"
#include "support/piped_program.h"
#include "support/records.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

const std::string kStrace = "/usr/bin/strace";

const std::vector<std::string> kOld = {"one", "two", "three", "four", "five"};

void MakeBoard(const TempBoard &b, int sec_level) {
  b.WriteConfig();
  Caller c;
  c.SecLevel = sec_level;
  b.WriteChain(c);
  b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOld));
  b.Write(b.GFiles() + "/NEWS.QND", NewsRecord("12/01/2026", {"Old news.", "END"}));
}

// The end of a transcript, for failure messages.
std::string Tail(const std::string &out) {
  return Escape(out.size() > 400 ? out.substr(out.size() - 400) : out);
}

// The prompts of a call in order, each answered once it has arrived, so that
// the door waits for every key.
using Steps = std::vector<std::pair<std::string, std::string>>;
void Answer(PipedProgram &d, const Steps &steps) {
  std::size_t from = 0;
  for (const auto &[wait, keys] : steps) {
    ASSERT_TRUE(d.WaitFor(wait, 10s, from)) << "no " << Escape(wait) << " after\n"
                                            << Tail(d.Output().substr(from));
    from = d.Output().find(wait, from) + wait.size();
    if (!keys.empty()) {
      ASSERT_TRUE(d.Send(keys));
    }
  }
}

// The message record as it is on disk now, for comparing with an expected one.
std::string MessageNow(const TempBoard &b) {
  return Show(ParseMessage(b.Read(b.GFiles() + "/Message.QND")));
}
std::string MessageOf(const std::vector<std::string> &lines) {
  return Show(ParseMessage(MessageRecord(lines)));
}

// The first door writes a message; its board stops reading just as the save
// begins: the pipe then has room for the bytes up to "Saving..." and for not
// one byte more. A door that wrote "Saved..." under the lock would hold the
// lock until its line moved again, and the second door, which saves at once,
// would wait for it.
TEST(StalledCaller, AnotherNodeSavesAndEndsAtOnce) {
  TempBoard b;
  MakeBoard(b, 10);
  PipedProgram first(DoorOptions(kDoorBin, b));
  ASSERT_TRUE(first.WaitFor("Write Message For Next Users? ")) << Tail(first.Output());
  ASSERT_TRUE(first.Send("Y"));
  ASSERT_TRUE(first.WaitFor("Enter Message [71 chars]: \r\n")) << Tail(first.Output());
  ASSERT_TRUE(first.Send("from the stalled line\r"));
  ASSERT_TRUE(first.WaitFor("Is this what you want? [Y/N]: ")) << Tail(first.Output());
  const std::string before_lock = "Y\r\n\r\nSaving...\r\n";
  first.StopReading();
  ASSERT_TRUE(first.FillOutput(before_lock.size()));
  ASSERT_TRUE(first.Send("Y"));

  // The first door is in its save or past it: its record is on disk, or its
  // temporary file is there. No bytes tell, so GFILES is looked at.
  const std::string after_first =
      MessageOf({"two", "three", "four", "five", "from the stalled line"});
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end && MessageNow(b) != after_first &&
         EntriesBesideLocks(b.GFiles()).size() == 2)
    std::this_thread::sleep_for(1ms);

  // The second door: a whole call that saves a message, its keys all sent at
  // once. Its deadline is generous; it must only not wait for the first.
  PipedRun second = RunPiped(DoorOptions(kDoorBin, b), "Yfrom the other node\rY N");
  EXPECT_EQ(second.Code, 0) << "the second door waited for the stalled one (-1: killed at "
                               "the deadline)\n"
                            << Tail(second.Output);
  EXPECT_NE(second.Output.find("Saving...\r\nSaved...\r\n"), std::string::npos)
      << Tail(second.Output);
  // Both messages are kept, the first one's whole.
  EXPECT_EQ(MessageNow(b),
            MessageOf({"three", "four", "five", "from the stalled line", "from the other node"}));

  // The first line moves again: the first door shows the rest and ends.
  first.ResumeReading();
  ASSERT_TRUE(first.WaitFor("[Press Any Key]")) << Tail(first.Output());
  ASSERT_TRUE(first.Send(" N"));
  first.CloseInput();
  EXPECT_EQ(first.WaitExit(), 0);
  EXPECT_NE(first.Output().find(before_lock + "Saved...\r\n"), std::string::npos)
      << Tail(first.Output());
  EXPECT_EQ(EntriesBesideLocks(b.GFiles()), (std::vector<std::string>{"Message.QND", "NEWS.QND"}));
}

// ---- the door under strace ---------------------------------------------------

// Empty when strace can trace a program here; otherwise why not.
std::string StraceUnavailable() {
  if (access(kStrace.c_str(), X_OK) != 0)
    return kStrace + " is not installed";
  pid_t pid = fork();
  if (pid == 0) {
    execl(kStrace.c_str(), kStrace.c_str(), "-o", "/dev/null", "/bin/true", nullptr);
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "strace cannot trace here (ptrace refused?)";
  return {};
}

// The system calls of one traced run, one per line, as strace -o wrote them.
std::vector<std::string> TraceLines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The door on the board under strace, its calls of the given kinds written
// to the file.
ProgramOptions Traced(const std::string &trace_file, const std::string &calls, const TempBoard &b) {
  ProgramOptions o = DoorOptions(kDoorBin, b);
  o.Argv.insert(o.Argv.begin(),
                {kStrace, "-f", "-qq", "-s", "0", "-e", "trace=" + calls, "-o", trace_file});
  return o;
}

// The name of a call in a line of strace -f output ("1234 write(1, ...").
std::string CallName(const std::string &line) {
  std::size_t start = line.find_first_not_of("0123456789");
  start = start == std::string::npos ? line.size() : line.find_first_not_of(' ', start);
  std::size_t paren = start == std::string::npos ? start : line.find('(', start);
  return paren == std::string::npos ? std::string() : line.substr(start, paren - start);
}
// The first argument: "1" of "write(1, ...", "3" of "flock(3, LOCK_EX)".
std::string FirstArg(const std::string &line) {
  std::size_t paren = line.find('(');
  std::size_t end = line.find_first_of(",)", paren);
  return paren == std::string::npos || end == std::string::npos
             ? std::string()
             : line.substr(paren + 1, end - paren - 1);
}
bool Succeeded(const std::string &line) { return line.ends_with(" = 0"); }

struct LockReport {
  int Sections = 0;       // times the lock was taken and let go
  int SyncsUnderLock = 0; // fsync and fdatasync inside
  int RenamesUnderLock = 0;
  std::vector<std::string> WritesUnderLock; // to the caller, inside
  int WritesToCaller = 0;
  std::vector<std::string> ReadsOfDirsUnderLock; // getdents, inside
  std::vector<std::string> LogCallsUnderLock;    // the system log's socket, inside
  int LogCalls = 0;
};

// Walks the trace: the lock is held from a flock(LOCK_EX) that succeeded to
// the flock(LOCK_UN) or close of that descriptor.
LockReport ReadLocks(const std::vector<std::string> &lines) {
  LockReport r;
  std::set<std::string> held;
  for (const std::string &line : lines) {
    const std::string name = CallName(line);
    const std::string fd = FirstArg(line);
    if (name == "flock" && line.find("LOCK_EX") != std::string::npos && Succeeded(line)) {
      held.insert(fd);
    } else if ((name == "flock" && line.find("LOCK_UN") != std::string::npos) || name == "close") {
      if (held.erase(fd) > 0)
        ++r.Sections;
    } else if ((name == "write" || name == "writev") && fd == "1") {
      ++r.WritesToCaller;
      if (!held.empty())
        r.WritesUnderLock.push_back(line);
    } else if (!held.empty() && (name == "fsync" || name == "fdatasync")) {
      ++r.SyncsUnderLock;
    } else if (!held.empty() && name.starts_with("rename")) {
      ++r.RenamesUnderLock;
    } else if (name.starts_with("getdents")) {
      if (!held.empty())
        r.ReadsOfDirsUnderLock.push_back(line);
    } else if (name == "socket" || name == "connect" || name == "sendto" || name == "sendmsg") {
      ++r.LogCalls;
      if (!held.empty())
        r.LogCallsUnderLock.push_back(line);
    }
  }
  return r;
}

// A call that saves: the keys at each prompt, and the locked sections (one
// per record replaced) it must show.
struct SaveCall {
  const char *Name;
  int SecLevel;
  bool MessageFileMissing; // the first caller of a board makes it
  Steps Keys;
  int Sections;
};

const SaveCall kSaveCalls[] = {
    {"MessageSave",
     10,
     false,
     {{"Write Message For Next Users? ", ""},
      {"[Y/N]: ", "Y"},
      {"Enter Message [71 chars]: \r\n", "traced\r"},
      {"Is this what you want? [Y/N]: ", "Y"},
      {"[Press Any Key]", " "},
      {"issue date: 12/01/2026? ", ""},
      {"[Y/N]: ", "N"}},
     1},
    {"FirstCaller",
     10,
     true,
     {{"Write Message For Next Users? ", ""},
      {"[Y/N]: ", "N"},
      {"[Press Any Key]", " "},
      {"issue date: 12/01/2026? ", ""},
      {"[Y/N]: ", "N"}},
     1},
    {"SysopDeleteKillWrite",
     255,
     false,
     {{"Write Message For Next Users? ", ""},
      {"[Y/N]: ", "N"},
      {"[Press Any Key]", " "},
      {"[C,D,K,W,?]: ", "D"},
      {"[Y/N]: ", "Y"},
      {"[C,D,K,W,?]: ", "K"},
      {"Kill News ", ""},
      {"[Y/N]: ", "Y"},
      {"News has been killed.", ""},
      {"[C,D,K,W,?]: ", "W"},
      {"Enter Text [/s to save]: \r\n\r\n", "traced news\r/s\r"},
      {"Saved...", ""},
      {"issue date: ", ""},
      {"[Y/N]: ", "N"}},
     3},
};

void PrintTo(const SaveCall &c, std::ostream *os) { *os << c.Name; }

class TracedSave : public ::testing::TestWithParam<SaveCall> {};

// The calls that show what the door does while it holds a record's lock.
const std::string kLockCalls = "flock,write,writev,close,fsync,fdatasync,rename,renameat,renameat2,"
                               "getdents64,socket,connect,sendto,sendmsg";

// Fills GFILES with files of other names, as a board's GFILES holds many.
void Crowd(const TempBoard &b, int files) {
  for (int k = 0; k < files; ++k)
    b.Write(b.GFiles() + "/FILE" + std::to_string(k) + ".TXT", "");
}

// Between taking the lock and letting it go the door syncs and renames its
// record but writes nothing to the caller, reads no directory and sends
// nothing to the system log, however many files GFILES holds; the caller's
// bytes are the same as without the trace.
TEST_P(TracedSave, NothingIsWrittenToTheCallerUnderTheLock) {
  if (std::string why = StraceUnavailable(); !why.empty())
    GTEST_SKIP() << why;
  const SaveCall &c = GetParam();
  TempBoard b;
  MakeBoard(b, c.SecLevel);
  if (c.MessageFileMissing)
    std::remove((b.GFiles() + "/Message.QND").c_str());
  Crowd(b, 10000);
  const std::string trace = b.File("trace.txt");
  PipedProgram d(Traced(trace, kLockCalls, b));
  ASSERT_NO_FATAL_FAILURE(Answer(d, c.Keys));
  d.CloseInput();
  ASSERT_EQ(d.WaitExit(), 0) << Tail(d.Output());

  LockReport r = ReadLocks(TraceLines(trace));
  EXPECT_EQ(r.Sections, c.Sections);
  EXPECT_GE(r.SyncsUnderLock, c.Sections) << "the trace shows no save under the lock";
  EXPECT_EQ(r.RenamesUnderLock, c.Sections);
  for (const std::string &line : r.WritesUnderLock)
    ADD_FAILURE() << "written to the caller under the lock: " << line;
  for (const std::string &line : r.ReadsOfDirsUnderLock)
    ADD_FAILURE() << "a directory read under the lock: " << line;
  for (const std::string &line : r.LogCallsUnderLock)
    ADD_FAILURE() << "the system log under the lock: " << line;
  EXPECT_GT(r.WritesToCaller, 0);
}

// A save that fails under the lock (the record found cut short) has its
// failure logged, but only once the lock is gone: a system log that does
// not drain holds up no other node.
TEST(TracedSaveFailure, TheFailureIsLoggedAfterTheLockIsGone) {
  if (std::string why = StraceUnavailable(); !why.empty())
    GTEST_SKIP() << why;
  TempBoard b;
  MakeBoard(b, 10);
  Crowd(b, 10000);
  const std::string trace = b.File("trace.txt");
  PipedProgram d(Traced(trace, kLockCalls, b));
  ASSERT_NO_FATAL_FAILURE(Answer(d, {{"Write Message For Next Users? ", ""},
                                     {"[Y/N]: ", "Y"},
                                     {"Enter Message [71 chars]: \r\n", "cut short\r"},
                                     {"Is this what you want? [Y/N]: ", ""}}));
  b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOld).substr(0, 1281));
  ASSERT_TRUE(d.Send("Y"));
  d.CloseInput();
  ASSERT_EQ(d.WaitExit(), 100) << Tail(d.Output());

  LockReport r = ReadLocks(TraceLines(trace));
  EXPECT_EQ(r.Sections, 1);
  EXPECT_GT(r.LogCalls, 0) << "the failure was not logged";
  for (const std::string &line : r.LogCallsUnderLock)
    ADD_FAILURE() << "the system log under the lock: " << line;
  for (const std::string &line : r.ReadsOfDirsUnderLock)
    ADD_FAILURE() << "a directory read under the lock: " << line;
}

INSTANTIATE_TEST_SUITE_P(Nodes, TracedSave, ::testing::ValuesIn(kSaveCalls),
                         [](const ::testing::TestParamInfo<SaveCall> &info) {
                           return std::string(info.param.Name);
                         });

// A plain call on pipes: N to the message question, a key at the pause, N to
// the news, each typed only once the door waits for it. The door writes once
// before each of the three waits and once at its end.
TEST(TracedCall, PlainCallWritesOncePerWaitAndOnceAtTheEnd) {
  if (std::string why = StraceUnavailable(); !why.empty())
    GTEST_SKIP() << why;
  TempBoard b;
  MakeBoard(b, 10);
  const std::string trace = b.File("trace.txt");
  PipedProgram d(Traced(trace, "write,writev", b));
  ASSERT_NO_FATAL_FAILURE(Answer(d, {{"Write Message For Next Users? ", ""},
                                     {"[Y/N]: ", "N"},
                                     {"[Press Any Key]", " "},
                                     {"issue date: 12/01/2026? ", ""},
                                     {"[Y/N]: ", "N"}}));
  d.CloseInput();
  ASSERT_EQ(d.WaitExit(), 0) << Tail(d.Output());
  LockReport r = ReadLocks(TraceLines(trace));
  EXPECT_EQ(r.WritesToCaller, 3 + 1);
}

} // namespace
