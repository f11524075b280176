// Runs a real program on a pseudo-terminal, the way a board runs the door for a
// caller: the test sends keys and waits for bytes under a deadline, never
// sleeping blindly, and no process of the run outlives the session.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/program.h"

class PtySession {
public:
  /// Starts the program on a new terminal in cooked mode (echo, line editing,
  /// CR to LF on input, LF to CR LF on output), as a login would leave it.
  explicit PtySession(const ProgramOptions &opts);
  /// Kills whatever of the run is still alive and reaps the child.
  ~PtySession();
  PtySession(const PtySession &) = delete;
  PtySession &operator=(const PtySession &) = delete;

  /// Writes the bytes to the program's terminal; false when they could not all
  /// be written within ten seconds or the terminal is gone. Output that arrives
  /// meanwhile is collected, so a program that does not read cannot block it.
  bool Send(std::string_view bytes);
  /// Reads until Output() holds needle at or after offset from; false when the
  /// deadline passes or the program's terminal is closed without it.
  bool WaitFor(std::string_view needle,
               std::chrono::milliseconds deadline = std::chrono::seconds(10), std::size_t from = 0);
  /// The offset just after the first needle at or after from, or npos.
  std::size_t Find(std::string_view needle, std::size_t from = 0) const;
  /// Every byte the program wrote so far, as it came out of the terminal.
  const std::string &Output() const;
  /// Waits for the child to end, collecting its output meanwhile; its exit code,
  /// 128 + the signal's number when a signal ended it, -1 when the deadline
  /// passes first. Once the child has ended, the same code is returned again.
  int WaitExit(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  /// Reads the output as WWIV 5 pumps a STDIO door: one byte per select, and
  /// before each read a look whether the child has ended, stopping at once
  /// when it has, whatever it has not read yet. Its exit code, or -1 when the
  /// deadline passes first.
  int PumpBytesUntilExit(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  /// Hangs up: the test's side of the terminal is closed.
  void CloseMaster();
  /// Sends sig to the child (nothing when it has already been reaped).
  void Signal(int sig);
  /// The terminal's current modes as the program left them (the test's side
  /// reads the program's side); false once the test's side is closed.
  bool TerminalModes(termios &out) const;
  pid_t Pid() const;
  /// True once the child has ended (it is reaped by this call when it has).
  bool Exited() const;
  /// Output() escaped for a failure message.
  std::string Transcript() const;

private:
  void ReadAvailable();          // reads what the terminal holds now
  bool PollOnce(int timeout_ms); // waits for output or the child's end once
  void ReapIfEnded(bool block) const;
  void KillAll();

  int master_ = -1;             // the test's side of the terminal, O_NONBLOCK
  int pidfd_ = -1;              // readable when the child has ended
  bool master_eof_ = false;     // the terminal reported EIO or end of file
  pid_t pid_ = -1;              // the child, leader of its own session
  mutable bool reaped_ = false; // waitpid has returned the child's status
  mutable int exit_code_ = -1;  // exit code, or 128 + signal
  std::string output_;          // every byte read from the terminal
};

/// For EXPECT_TRUE/ASSERT_TRUE: waits like WaitFor and, on failure, names the
/// needle and shows the escaped transcript, one output line per message line.
::testing::AssertionResult WaitedFor(PtySession &s, std::string_view needle,
                                     std::chrono::milliseconds deadline = std::chrono::seconds(10),
                                     std::size_t from = 0);

#define EXPECT_WAIT_FOR(session, ...) EXPECT_TRUE(WaitedFor((session), __VA_ARGS__))
#define ASSERT_WAIT_FOR(session, ...) ASSERT_TRUE(WaitedFor((session), __VA_ARGS__))
