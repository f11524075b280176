// Catches what a real program sends to the system log: the program runs in a
// mount namespace of its own whose /dev/log is a datagram socket of the test,
// so its syslog(3) lines reach the test and never the machine's log. This
// takes root (the tests skip without it, or where the kernel refuses a new
// mount namespace, as an unprivileged container does).
//
//   SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
//   SystemLogCapture log;
//   PtySession s(log.Wrap(DoorOptions(kBravik, board)));
//   s.WaitExit();
//   EXPECT_EQ(log.Texts("bravik"), ...);
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_session.h"

// One line as syslog(3) sent it: "<PRI>Mmm dd hh:mm:ss IDENT[PID]: TEXT".
struct SystemLogLine {
  int Priority = -1; // facility * 8 + severity; -1 when the datagram had none
  std::string Ident; // the name the program logs under ("bravik")
  int Pid = 0;       // 0 when the line names no process
  std::string Text;  // the message; the whole datagram when it had no such form
  std::string Raw;   // the datagram as it came
};

// The datagram as a line; one not in syslog(3)'s form keeps it all as Text.
SystemLogLine ParseSystemLogLine(std::string_view datagram);

// Why the system-log lines of a program cannot be caught here ("needs root",
// "unshare: Operation not permitted"), or "" when they can.
std::string SystemLogCaptureUnavailable();

// Skips the test (from its body or SetUp) where lines cannot be caught.
#define SKIP_UNLESS_SYSTEM_LOG_CAPTURE()                                                           \
  do {                                                                                             \
    const std::string why_no_capture_ = SystemLogCaptureUnavailable();                             \
    if (!why_no_capture_.empty())                                                                  \
      GTEST_SKIP() << "no system-log capture: " << why_no_capture_;                                \
  } while (0)

class SystemLogCapture {
public:
  // A socket of its own in a new temporary directory, read from then on (so a
  // program that logs more than the socket queues never waits for the test).
  // Not listening: /dev/log is a plain file, as where no system log runs, and
  // the program's lines go nowhere (nor to the machine's log).
  explicit SystemLogCapture(bool listening = true);
  ~SystemLogCapture();
  SystemLogCapture(const SystemLogCapture &) = delete;
  SystemLogCapture &operator=(const SystemLogCapture &) = delete;

  // The command line that runs argv (argv[0] a path) with this capture's
  // socket as /dev/log in a mount namespace of its own, as user uid when
  // uid >= 0 (the group of the same number). The program keeps the pid the
  // runner sees, its descriptors and its environment.
  std::vector<std::string> Wrap(std::vector<std::string> argv, int uid = -1) const;
  ProgramOptions Wrap(ProgramOptions opts, int uid = -1) const;

  // Every line received so far, in the order they were sent. Once the
  // program has ended, every line it sent is here.
  std::vector<SystemLogLine> Lines() const;
  // The texts of the lines that ident sent, in order.
  std::vector<std::string> Texts(std::string_view ident) const;

private:
  void Drain() const; // takes what the socket holds; mutex_ held
  void ReadLoop();

  std::string dir_;
  int sock_ = -1;
  int stop_[2] = {-1, -1};
  mutable std::vector<SystemLogLine> lines_;
  mutable std::mutex mutex_;
  std::thread reader_;
};

// A program run to its end, no more typed than given.
struct ProgramRun {
  int ExitCode = -1;  // as PtySession::WaitExit gives it; -1 when killed at the deadline
  std::string Output; // every byte it wrote to standard output and error
  std::vector<SystemLogLine> Log; // what it sent to the system log (captured runs)
};
// Runs opts as it is on a pseudo-terminal, no key typed: what the caller gets
// where no system log is caught.
ProgramRun RunToEnd(const ProgramOptions &opts,
                    std::chrono::milliseconds deadline = std::chrono::seconds(10));
// Runs opts.Argv with input on a pipe as standard input and one pipe for
// standard output and error (Cols and Rows mean nothing here).
ProgramRun RunOnPipe(const ProgramOptions &opts, std::string_view input,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10));
// The same run where no system log runs (private_syslog with a /dev/log that
// is no socket): what the caller gets then, and nothing of it in the
// machine's log. Call SKIP_UNLESS_SYSTEM_LOG_CAPTURE() first.
ProgramRun RunWithoutSystemLog(const ProgramOptions &opts,
                               std::chrono::milliseconds deadline = std::chrono::seconds(10));
ProgramRun RunOnPipeWithoutSystemLog(const ProgramOptions &opts, std::string_view input,
                                     std::chrono::milliseconds deadline = std::chrono::seconds(10));
// The same runs with the system-log lines caught, as user uid when uid >= 0.
// Call SKIP_UNLESS_SYSTEM_LOG_CAPTURE() first.
ProgramRun CaptureSystemLog(const ProgramOptions &opts, int uid = -1,
                            std::chrono::milliseconds deadline = std::chrono::seconds(10));
ProgramRun CaptureSystemLogOnPipe(const ProgramOptions &opts, std::string_view input, int uid = -1,
                                  std::chrono::milliseconds deadline = std::chrono::seconds(10));
