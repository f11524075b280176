// Whole calls of the real door started with a DOOR32.SYS: on the caller's
// telnet socket that the board hands over by number, with standard input and
// output closed, and on standard input and output as ENiGMA½ runs a door.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/call.h"
#include "support/program.h"
#include "support/records.h"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

const std::vector<std::string> kDefaultLines(5, "[No Message]");
const std::string kNoNews =
    "[Checking for news]  \r\n" + kLightGreen + "[No News available] \r\n" + kGrey;

// The door on the test's end of a socket pair, which it gets as descriptor 3
// with descriptors 0 and 1 closed, as WWIV's DOOR32 mode starts a door.
class SocketCall {
public:
  explicit SocketCall(ProgramOptions opts) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
      ADD_FAILURE() << "socketpair";
    opts.Fd3 = sv[1];
    ChildExec exec(opts);
    pid_ = fork();
    if (pid_ == 0) {
      close(sv[0]);
      close(0);
      close(1);
      exec.Run();
    }
    close(sv[1]);
    fd_ = sv[0];
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~SocketCall() {
    if (fd_ >= 0)
      close(fd_);
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Skips everything up to and including needle.
  ::testing::AssertionResult SkipPast(std::string_view needle) {
    auto end = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      std::size_t at = out_.find(needle, pos_);
      if (at != std::string::npos) {
        pos_ = at + needle.size();
        return ::testing::AssertionSuccess();
      }
      if (!Wait(end))
        return ::testing::AssertionFailure()
               << "never came: " << Escape(needle) << "\nafter: " << Escape(out_.substr(pos_));
    }
  }
  // The door's next bytes are exactly these.
  ::testing::AssertionResult Next(std::string_view bytes) {
    auto end = std::chrono::steady_clock::now() + 10s;
    while (out_.size() - pos_ < bytes.size() &&
           out_.compare(pos_, bytes.size(), bytes, 0, out_.size() - pos_) == 0) {
      if (!Wait(end))
        break;
    }
    if (out_.compare(pos_, bytes.size(), bytes) != 0)
      return ::testing::AssertionFailure()
             << "expected: " << Escape(bytes) << "\n     got: " << Escape(out_.substr(pos_));
    pos_ += bytes.size();
    return ::testing::AssertionSuccess();
  }
  bool Send(std::string_view bytes) {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Closes the test's end of the socket: the caller hangs up.
  void HangUp() {
    close(fd_);
    fd_ = -1;
  }
  // The door's exit code, once it has ended; -1 when it did not end in time.
  int End() {
    auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return ExitCode(status);
      }
      poll(nullptr, 0, 10);
    }
    return -1;
  }

private:
  // Reads what the door wrote, waiting for it until end; false at its end.
  bool Wait(std::chrono::steady_clock::time_point end) {
    struct pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(end)) <= 0)
      return false;
    return ReadWhatIsThere(fd_, out_);
  }
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string out_;
  std::size_t pos_ = 0;
};

ProgramOptions WithDropFile(ProgramOptions o, const std::string &path) {
  o.Argv.insert(o.Argv.begin() + 1, {"--dropfile", path});
  return o;
}

TEST(Door32, WholeCallOnTheBoardsTelnetSocket) {
  TempBoard b;
  b.SetUp(Caller{});
  b.Write("node1/DOOR32.SYS", ChainLines(Door32Lines(2, 3)));
  SocketCall call(WithDropFile(DoorOptions(kDoorBin, b), b.File("node1/DOOR32.SYS")));
  // The welcome screen of the DOOR32.SYS caller, then the messages.
  ASSERT_TRUE(call.SkipPast(" Welcome to: " + kLightGreen + "Test BBS\r\n"));
  ASSERT_TRUE(call.SkipPast(kYellow + "NIGHT OWL #77!\r\n"));
  ASSERT_TRUE(call.SkipPast(MessagesScreen(kDefaultLines)));
  // The client's negotiations are no keys; IAC IAC is the key 255, echoed
  // doubled; CR NUL is one Enter, so the NUL is no key at the next question.
  ASSERT_TRUE(call.Send("\xff\xfb\x18\xff\xfd\x01y"));
  ASSERT_TRUE(call.Next("Y\r\n\r\n" + kWhite + "Enter Message [71 chars]: \r\n"));
  ASSERT_TRUE(call.Send("a\xff\xfd\x03"
                        "b\xff\xff"
                        "c\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\r\0"s));
  ASSERT_TRUE(call.Next("ab\xff\xff"
                        "c\r\n"));
  ASSERT_TRUE(call.Next("\r\nIs this what you want? [Y/N]: "));
  ASSERT_TRUE(call.Send("y"));
  ASSERT_TRUE(call.Next("Y\r\n\r\nSaving...\r\nSaved...\r\n" + PausePrompt()));
  // A hang-up at the pause ends the door at once.
  call.HangUp();
  EXPECT_EQ(call.End(), 0);

  MessageFields m = ParseMessage(b.Read(b.GFiles() + "/Message.QND"));
  const std::vector<std::string> want = {"[No Message]", "[No Message]", "[No Message]",
                                         "[No Message]",
                                         "ab\xff"
                                         "c"};
  EXPECT_EQ(m.Lines, want) << Show(m);
}

// Only an open socket of the door is taken: not a handle that names nothing,
// nor one that names a pipe.
TEST(Door32, AHandleThatIsNoSocketIsTheDropFilesFailure) {
  for (bool pipe_at_3 : {false, true}) {
    SCOPED_TRACE(pipe_at_3 ? "a pipe" : "nothing open");
    TempBoard b;
    b.SetUp(Caller{});
    b.Write("DOOR32.SYS", ChainLines(Door32Lines(2, 3)));
    ProgramOptions o = WithDropFile(DoorOptions(kDoorBin, b), b.File("DOOR32.SYS"));
    int p[2] = {-1, -1};
    if (pipe_at_3) {
      ASSERT_EQ(pipe(p), 0);
      o.Fd3 = p[1];
    }
    Call call(o);
    EXPECT_NEXT(call, "Parameter file not found.\r\n");
    EXPECT_EQ(call.End(), 0);
    if (pipe_at_3) {
      close(p[0]);
      close(p[1]);
    }
  }
}

// ENiGMA½ runs a door on standard input and output and writes a lower-case
// door32.sys with CR LF: comm type 2, handle -1, its board's name on line 4,
// and its levels (30 for users, 100 for sysops).
TEST(Door32, EnigmaCallOnStandardInputAndOutput) {
  TempBoard b;
  b.SetUp(Caller{}, 100, 100);
  std::vector<std::string> lines = Door32Lines(2, -1);
  lines[3] = "Xibalba BBS";
  b.Write("drop/node1/door32.sys", ChainLines(lines, "\r\n"));
  ProgramOptions o = WithDropFile(DoorOptions(kDoorBin, b), b.File("drop/node1/door32.sys"));
  o.Argv.insert(o.Argv.begin() + 1, {"--sysop-mode-level", "100"});
  Call call(o);
  ASSERT_TRUE(call.SkipPast(" Welcome to: " + kLightGreen + "Xibalba BBS\r\n"));
  ASSERT_TRUE(call.SkipPast("[You have Co-Sysop Access]\r\n[You have Sysop Access]\r\n"));
  ASSERT_TRUE(call.SkipWelcome());
  ASSERT_NEXT(call, MessagesScreen(kDefaultLines));
  ASSERT_TRUE(call.Key("n"));
  ASSERT_TRUE(call.SkipPast(PausePrompt()));
  ASSERT_TRUE(call.Key(" "));
  ASSERT_TRUE(call.SkipPast("Sysop Mode Activated...\r\n" + kLightGreen + "[C,D,K,W,?]: "));
  ASSERT_TRUE(call.Key("c"));
  ASSERT_NEXT(call, "C\r\nContinuing...\r\n");
  ASSERT_TRUE(call.SkipPast(kNoNews));
  EXPECT_EQ(call.End(), 0);
}

} // namespace
