// The real platform's output to the caller: bytes gathered until a flush,
// sent at the limit, held while the lock of several nodes is held, offered
// once at a hang-up (also from the signal handler), and a run-time error
// that lets the lock go before its report. Each case runs in a child whose
// standard output is a pipe; the child checks what has reached the pipe so
// far and ends with the number of the first check that failed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kit/platform.h"
#include "support/run_error.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

struct ChildRun {
  int Code = -1;      // the child's exit code, 128 + signal
  std::string Output; // all it wrote to standard output
};

// Bytes in the pipe not yet read.
int Unread(int fd) {
  int n = -1;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Reads what the pipe holds now (the child keeps its own pipe empty).
void Drain(int fd) {
  char buf[65536];
  while (Unread(fd) > 0 && read(fd, buf, sizeof buf) > 0) {
  }
}

// Runs body in a child with standard input /dev/null and standard output a
// pipe whose reading end body gets too. Without parent_wait the test reads
// the pipe only once the child has ended, so that the child alone sees what
// has reached it (what it writes must fit); with it, parent_wait runs with the
// reading end, and then the test reads while the child runs.
ChildRun RunChild(const std::function<int(int out_read)> &body,
                  const std::function<void(int out_read)> &parent_wait = nullptr) {
  ChildRun r;
  int p[2];
  if (pipe(p) != 0)
    return r;
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(p[1], 1);
    close(p[1]);
    char arg0[] = "bravik";
    char *argv[] = {arg0, nullptr};
    PlatformStart(1, argv);
    _exit(body(p[0]));
  }
  close(p[1]);
  int status = 0;
  bool reaped = false;
  if (parent_wait)
    parent_wait(p[0]);
  else
    reaped = waitpid(pid, &status, 0) == pid;
  char buf[65536];
  for (;;) {
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n <= 0)
      break;
    r.Output.append(buf, static_cast<std::size_t>(n));
  }
  close(p[0]);
  if (reaped || waitpid(pid, &status, 0) == pid)
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

TEST(PosixOutput, GatheredUntilAFlushOrTheLimitAndHeldUnderTheLock) {
  const std::string full(kOutLimit, 'x');
  const std::string twice(2 * kOutLimit, 'z');
  ChildRun r = RunChild([&](int rd) {
    GatherOut("abc");
    if (Unread(rd) != 0)
      return 1;
    FlushOut();
    if (Unread(rd) != 3)
      return 2;
    Drain(rd);
    GatherOut(full); // exactly the limit: still gathered
    if (Unread(rd) != 0)
      return 3;
    GatherOut("y"); // one more: the full buffer goes
    if (Unread(rd) != static_cast<int>(kOutLimit))
      return 4;
    Drain(rd);
    HoldOutput(99);
    GatherOut(twice); // more than the buffer, but the lock is held
    FlushOut();
    if (Unread(rd) != 0)
      return 5;
    ReleaseOutput(99); // what the lock held beyond the buffer goes now
    if (Unread(rd) != static_cast<int>(1 + twice.size()))
      return 6;
    Drain(rd);
    GatherOut("end");
    Terminate(0); // sends the rest
  });
  EXPECT_EQ(r.Code, 0) << "check " << r.Code << " failed";
  EXPECT_EQ(r.Output, "end");
}

// A hang-up found by the door itself (end of input) and one by signal: what
// was gathered is offered once, unless the lock is held when the signal
// comes.
TEST(PosixOutput, HangUpOffersWhatIsGathered) {
  struct Case {
    const char *Name;
    std::function<void()> End;
    std::string Want;
  };
  const Case cases[] = {
      {"HangUp", [] { HangUp(); }, "gathered"},
      {"Sigterm", [] { raise(SIGTERM); }, "gathered"},
      {"SighupUnderTheLock",
       [] {
         HoldOutput(99);
         raise(SIGHUP);
       },
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    ChildRun r = RunChild([&](int) {
      GatherOut("gathered");
      c.End();
      return 1; // not reached
    });
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.Output, c.Want);
  }
}

// A run-time error while the lock is held: the lock goes before the report
// is written, so a report stuck on a full line keeps no other node waiting.
TEST(PosixOutput, RunErrorUnderTheLockLetsItGoBeforeTheReport) {
  TempDir temp;
  const std::string dir = temp.Path();
  bool parent_locked = false;
  ChildRun r = RunChild(
      [&](int) {
        int lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (lock < 0 || flock(lock, LOCK_EX) != 0)
          return 1;
        HoldOutput(lock);
        GatherOut("Saved...\r\n");
        // Fill the pipe, so the report's write blocks until the test reads.
        int out = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK);
        std::string block(4096, 'f');
        while (write(out, block.data(), block.size()) > 0) {
        }
        while (write(out, "f", 1) > 0) {
        }
        close(out);
        RunError(5);
      },
      [&](int rd) {
        // The child holds the lock once its pipe is full; then the lock must
        // come free while the child is stuck writing.
        const int size = fcntl(rd, F_GETPIPE_SZ);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (Unread(rd) < size && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(1ms);
        int lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        while (!parent_locked && std::chrono::steady_clock::now() < end) {
          parent_locked = flock(lock, LOCK_EX | LOCK_NB) == 0;
          if (!parent_locked)
            std::this_thread::sleep_for(1ms);
        }
        close(lock);
      });
  EXPECT_TRUE(parent_locked) << "the report was written under the lock";
  EXPECT_EQ(r.Code, 5);
  const std::string tail = "Saved...\r\nRuntime error 005 at ";
  EXPECT_NE(r.Output.find(tail), std::string::npos);
  EXPECT_TRUE(EndsWithRunError(r.Output, 5));
}

} // namespace
