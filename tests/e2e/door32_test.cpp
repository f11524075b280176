// Whole calls of the real door started with a DOOR32.SYS: on the caller's
// telnet socket that the board hands over by number, with standard input and
// output closed, and on standard input and output as ENiGMA½ runs a door.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/call.h"
#include "support/program.h"
#include "support/records.h"
#include "support/system_log.h"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

const std::vector<std::string> kDefaultLines(5, "[No Message]");
const std::string kNoNews =
    "[Checking for news]  \r\n" + kLightGreen + "[No News available] \r\n" + kGrey;

// A connected pair: the door's end and the test's (the caller's) end.
enum class Pair {
  Unix, // a socket pair, as a board's own loopback pair
  Tcp,  // a TCP connection over loopback, as a caller's telnet connection
};

// The two ends of a connection of that kind, the door's first; false when the
// system refuses one.
bool Connected(Pair kind, int (&ends)[2]) {
  if (kind == Pair::Unix)
    return socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bool ok = listener >= 0 && bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) == 0;
  ends[1] = ok ? socket(AF_INET, SOCK_STREAM, 0) : -1;
  ok = ok && ends[1] >= 0 && connect(ends[1], reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ends[0] = ok ? accept(listener, nullptr, nullptr) : -1;
  if (listener >= 0)
    close(listener);
  return ok && ends[0] >= 0;
}

// The door on the test's end of a connection, which it gets as descriptor 3.
// Its standard input and output are closed, as WWIV's DOOR32 mode starts a
// door under a board that runs detached, or (board_terminal) they are the
// board's own terminal, a pseudo-terminal whose bytes and modes the test
// keeps, as wwivd's console under WWIV's DOOR32 mode.
class SocketCall {
public:
  explicit SocketCall(ProgramOptions opts, Pair kind = Pair::Unix, bool board_terminal = false) {
    int sv[2] = {-1, -1};
    if (!Connected(kind, sv))
      ADD_FAILURE() << "no connection: " << std::strerror(errno);
    if (board_terminal && openpty(&board_master_, &board_slave_, nullptr, nullptr, nullptr) != 0)
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
    opts.Fd3 = sv[0];
    ChildExec exec(opts);
    pid_ = fork();
    if (pid_ == 0) {
      close(sv[1]);
      if (board_terminal) {
        dup2(board_slave_, 0);
        dup2(board_slave_, 1);
      } else {
        close(0);
        close(1);
      }
      exec.Run();
    }
    close(sv[0]);
    fd_ = sv[1];
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    if (board_master_ >= 0)
      fcntl(board_master_, F_SETFL, fcntl(board_master_, F_GETFL) | O_NONBLOCK);
  }
  ~SocketCall() {
    if (board_master_ >= 0)
      close(board_master_);
    if (board_slave_ >= 0)
      close(board_slave_);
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
  // The door's next n bytes, whatever they are.
  std::string Take(std::size_t n) {
    auto end = std::chrono::steady_clock::now() + 10s;
    while (out_.size() - pos_ < n && Wait(end)) {
    }
    std::string got = out_.substr(pos_, n);
    pos_ += got.size();
    return got;
  }
  // What the door wrote to the board's terminal.
  std::string BoardOutput() {
    std::string got;
    if (board_master_ >= 0)
      ReadWhatIsThere(board_master_, got);
    return got;
  }
  // Whether the board's terminal is as the board keeps it: echo and lines.
  bool BoardTerminalCooked() {
    struct termios t;
    return board_slave_ >= 0 && tcgetattr(board_slave_, &t) == 0 && (t.c_lflag & ECHO) != 0 &&
           (t.c_lflag & ICANON) != 0;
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
  int board_master_ = -1, board_slave_ = -1;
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

// WWIV 5 for Linux writes 0 (local) on line 1 for every call, the caller's
// socket on line 2, "WWIV" and its version on line 4 and seconds on line 9,
// and starts the door with its own terminal as standard input and output:
// the call is on the socket, with 8 minutes left, and the board's terminal
// gets nothing and stays as the board keeps it.
TEST(Door32, WwivCallOnTheSocketOfLine2WhateverLine1Says) {
  TempBoard b;
  b.SetUp(Caller{});
  std::vector<std::string> lines = Door32Lines(0, 3);
  lines[3] = "WWIV 5.9.0";
  lines[8] = "480";
  b.Write("temp/door32.sys", ChainLines(lines, "\n"));
  SocketCall call(WithDropFile(DoorOptions(kDoorBin, b), b.File("temp/door32.sys")), Pair::Tcp,
                  true);
  ASSERT_TRUE(call.SkipPast(" Welcome to: " + kLightGreen + "WWIV 5.9.0\r\n"));
  ASSERT_TRUE(call.SkipPast("Your amount of time: "));
  // Eight minutes, less what the start took (the screen cuts to the second).
  const std::string colour_and_time = call.Take(24);
  const std::size_t colon = colour_and_time.find(':');
  ASSERT_TRUE(colon != std::string::npos && colon >= 2) << Escape(colour_and_time);
  const std::string shown = colour_and_time.substr(colon - 2, 8);
  EXPECT_TRUE(shown == "00:08:00" || shown == "00:07:59") << Escape(shown);
  ASSERT_TRUE(call.SkipPast(MessagesScreen(kDefaultLines)));
  EXPECT_TRUE(call.BoardTerminalCooked());
  ASSERT_TRUE(call.Send("n"));
  ASSERT_TRUE(call.SkipPast(PausePrompt()));
  // The caller hangs up: the door ends at once.
  call.HangUp();
  EXPECT_EQ(call.End(), 0);
  EXPECT_EQ(Escape(call.BoardOutput()), "");
  EXPECT_TRUE(call.BoardTerminalCooked());
}

// Synchronet's Socket I/O hands the door one end of its own pair with the
// caller's telnet already undone: a byte 255 goes out once and a typed 255
// is one key, the next key kept.
TEST(Door32, SynchronetSocketPassesBytesOneToOne) {
  TempBoard b;
  b.SetUp(Caller{});
  const std::vector<std::string> old = {"m1", "m2", "m3", "m4", "caf\xff ole"};
  b.Write(b.GFiles() + "/Message.QND", MessageRecord(old, 1));
  std::vector<std::string> lines = Door32Lines(2, 3);
  lines[3] = "Synchronet BBS for Linux Version 3.22a";
  b.Write("node1/DOOR32.SYS", ChainLines(lines));
  SocketCall call(WithDropFile(DoorOptions(kDoorBin, b), b.File("node1/DOOR32.SYS")));
  ASSERT_TRUE(call.SkipPast(" Welcome to: " + kLightGreen +
                            "Synchronet BBS for Linux Version "
                            "3.22a\r\n"));
  ASSERT_TRUE(call.SkipPast(MessagesScreen(old)));
  ASSERT_TRUE(call.Send("y"));
  ASSERT_TRUE(call.Next("Y\r\n\r\n" + kWhite + "Enter Message [71 chars]: \r\n"));
  ASSERT_TRUE(call.Send("a\xff"
                        "b\r"));
  ASSERT_TRUE(call.Next("a\xff"
                        "b\r\n"));
  ASSERT_TRUE(call.Next("\r\nIs this what you want? [Y/N]: "));
  ASSERT_TRUE(call.Send("y"));
  ASSERT_TRUE(call.Next("Y\r\n\r\nSaving...\r\nSaved...\r\n" + PausePrompt()));
  call.HangUp();
  EXPECT_EQ(call.End(), 0);
  MessageFields m = ParseMessage(b.Read(b.GFiles() + "/Message.QND"));
  const std::vector<std::string> want = {"m2", "m3", "m4", "caf\xff ole",
                                         "a\xff"
                                         "b"};
  EXPECT_EQ(m.Lines, want) << Show(m);
}

// A handle that cannot carry the call, each kind as the sysop's log names it;
// under line 1's 0 (a local call) a handle that names no socket at all
// leaves the call on standard input and output.
TEST(Door32, EachKindOfBadHandleIsNamedInTheSystemLog) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  auto listening = [] {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, 1) != 0)
      ADD_FAILURE() << "listen: " << std::strerror(errno);
    return s;
  };
  auto a_pipe = [] {
    int p[2];
    if (pipe(p) != 0)
      ADD_FAILURE() << "pipe";
    close(p[0]);
    return p[1];
  };
  const std::string promised = " (DOOR32.SYS comm type 2 names the caller's socket)";
  const std::string anyway = " (DOOR32.SYS names the caller's socket there, whatever line 1 says)";
  struct {
    const char *Name;
    int CommType;
    std::function<int()> Descriptor; // what the door gets as descriptor 3; -1: nothing
    std::string Logged;              // after "line 2: "; empty: the call runs on the terminal
  } cases[] = {
      {"nothing open", 2, [] { return -1; }, "descriptor 3 is not open" + promised},
      {"a file", 2, [] { return open("/etc/passwd", O_RDONLY); },
       "descriptor 3 is a file, not a socket" + promised},
      {"a pipe", 2, a_pipe, "descriptor 3 is a pipe, not a socket" + promised},
      {"a listening socket", 2, listening,
       "descriptor 3 is a listening socket, not a connection" + promised},
      {"an unbound datagram socket", 2, [] { return socket(AF_INET, SOCK_DGRAM, 0); },
       "descriptor 3 is a datagram socket, not a stream socket" + promised},
      {"a stream socket never connected", 2, [] { return socket(AF_INET, SOCK_STREAM, 0); },
       "descriptor 3 is a stream socket that is not connected (or whose caller is gone "
       "already)" +
           promised},
      {"a listening socket under a local line 1", 0, listening,
       "descriptor 3 is a listening socket, not a connection" + anyway},
      {"a pipe under a local line 1", 0, a_pipe, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempBoard b;
    b.SetUp(Caller{});
    b.Write("DOOR32.SYS", ChainLines(Door32Lines(c.CommType, 3)));
    ProgramOptions o = WithDropFile(DoorOptions(kDoorBin, b), b.File("DOOR32.SYS"));
    o.Fd3 = c.Descriptor();
    SystemLogCapture log;
    {
      Call call(log.Wrap(o));
      if (c.Logged.empty()) {
        ASSERT_TRUE(call.SkipPast(" Welcome to: " + kLightGreen + "Test BBS\r\n"));
        ASSERT_TRUE(call.SkipPast(MessagesScreen(kDefaultLines)));
        ASSERT_TRUE(call.Key("n"));
        ASSERT_TRUE(call.SkipPast(PausePrompt()));
        ASSERT_TRUE(call.Key(" "));
        ASSERT_TRUE(call.SkipPast(kNoNews));
      } else {
        EXPECT_NEXT(call, "Parameter file not found.\r\n");
      }
      EXPECT_EQ(call.End(), 0);
    }
    if (o.Fd3 >= 0)
      close(o.Fd3);
    std::vector<std::string> texts;
    for (const SystemLogLine &l : log.Lines())
      texts.push_back(l.Text);
    if (c.Logged.empty())
      EXPECT_EQ(texts, std::vector<std::string>{});
    else
      EXPECT_EQ(texts,
                std::vector<std::string>{"Parameter file not found. (" + b.File("DOOR32.SYS") +
                                         " line 2: " + c.Logged + ")"});
  }
}

} // namespace
