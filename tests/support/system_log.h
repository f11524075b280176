// Catches what a real program sends to the system log: the program runs in a
// mount namespace of its own whose /dev/log is a datagram socket of the test,
// so its syslog(3) lines reach the test and never the machine's log. This
// takes root (the tests skip without it, or where the kernel refuses a new
// mount namespace, as an unprivileged container does). The program runs on
// the support's own runners, a terminal or pipes; the capture only wraps it.
//
//   SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
//   SystemLogCapture log;
//   PtySession s(log.Wrap(DoorOptions(kDoorBin, board)));
//   s.WaitExit();
//   EXPECT_EQ(log.Lines()[0].Text, ...);
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/program.h"
#include "support/temp_dir.h"

/// One line as syslog(3) sent it: "<PRI>Mmm dd hh:mm:ss IDENT[PID]: TEXT".
struct SystemLogLine {
  int Priority = -1; // facility * 8 + severity; -1 when the datagram had none
  std::string Ident; // the name the program logs under ("bravik")
  int Pid = 0;       // 0 when the line names no process
  std::string Text;  // the message; the whole datagram when it had no such form
  std::string Raw;   // the datagram as it came
};

/// The datagram as a line; one not in syslog(3)'s form keeps it all as Text.
SystemLogLine ParseSystemLogLine(std::string_view datagram);

/// Why the system-log lines of a program cannot be caught here ("needs root",
/// "unshare: Operation not permitted"), or "" when they can.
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
  enum class Mode {
    Caught,      // /dev/log is the test's socket, read from the start on
    NoSystemLog, // /dev/log is a plain file, as where no system log runs: the
                 // program's lines go nowhere (nor to the machine's log)
    Stalled      // a socket whose queue is full and that nobody reads until
                 // Resume: a system log that has stopped taking lines
  };
  /// A socket (or the plain file) of its own in a new temporary directory.
  /// The socket is read from then on, so a program that logs more than the
  /// socket queues never waits for the test.
  explicit SystemLogCapture(Mode mode = Mode::Caught);
  ~SystemLogCapture();
  SystemLogCapture(const SystemLogCapture &) = delete;
  SystemLogCapture &operator=(const SystemLogCapture &) = delete;

  /// The same program run with this capture's /dev/log in a mount namespace
  /// of its own; for PtySession or PipedProgram. AsNobody holds as it did: the
  /// user changes once the namespace is made. The program keeps the pid the
  /// runner sees, its descriptors and the rest of its options.
  ProgramOptions Wrap(ProgramOptions opts) const;

  /// Every line received so far, in the order they were sent. Once the
  /// program has ended, every line it sent is here.
  std::vector<SystemLogLine> Lines() const;
  /// A Stalled log takes lines again: what filled it is dropped, and what
  /// comes from then on is read.
  void Resume();

private:
  void Drain() const; // takes what the socket holds; mutex_ held
  void ReadLoop();

  TempDir dir_; // the socket, or the plain file, as "log"
  int sock_ = -1;
  bool stalled_ = false;
  int stop_[2] = {-1, -1};
  mutable std::vector<SystemLogLine> lines_;
  mutable std::mutex mutex_;
  std::thread reader_;
};
