// Runs a real program with its standard input and output on pipes, the way a
// script or a board without a terminal runs it: answers typed ahead, a
// standard output that is gone or stalls, memory figures of the run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "support/program.h"

enum class OutputMode {
  Pipe,           // standard output is a pipe that the test reads; errors go nowhere
  PipeAndErrors,  // standard output and standard error share that pipe
  SeparateErrors, // standard error is a pipe of its own, read into Errors()
  BrokenPipe,     // a pipe whose reading end was closed before the start
  Closed,         // descriptor 1 is not open at all
  Socket,         // standard input and output are one end of a socket pair
};

/// Standard input is a pipe that stays open until CloseInput, so a program
/// that missed a fault would wait for keys and never end. Options' Cols and
/// Rows play no part. No process of the run outlives the object.
class PipedProgram {
public:
  explicit PipedProgram(const ProgramOptions &opts, OutputMode mode = OutputMode::Pipe);
  ~PipedProgram();
  PipedProgram(const PipedProgram &) = delete;
  PipedProgram &operator=(const PipedProgram &) = delete;

  /// Writes the bytes to the program's input, taking its output meanwhile (while
  /// the test reads it), so that a program that echoes a long input cannot
  /// block it. False when the program no longer reads its input, or when the
  /// bytes could not all be written before the deadline.
  bool Send(std::string_view bytes, std::chrono::milliseconds deadline = std::chrono::seconds(10));
  /// Waits until the program has read every byte sent so far, taking its
  /// output meanwhile; false when it ended first, its input is closed, or the
  /// deadline passed.
  bool WaitInputRead(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  void CloseInput();
  /// The reading end of standard output is closed: the next write fails.
  void CloseOutput();
  /// The test stops reading but keeps its end open.
  void StopReading() { reading_ = false; }
  /// The test reads again (first what FillOutput put there).
  void ResumeReading() { reading_ = true; }
  /// Fills the output pipe from the test's side, so that the program's next
  /// write blocks until someone reads; false when the pipe could not be filled.
  /// With room, the pipe must be empty (all the program wrote read): exactly
  /// room bytes stay free, so the program's writes go through until they
  /// total more.
  bool FillOutput(std::size_t room = 0);
  void Signal(int sig);
  /// Reads until the output holds needle at or after offset from.
  bool WaitFor(std::string_view needle,
               std::chrono::milliseconds deadline = std::chrono::seconds(10), std::size_t from = 0);
  /// Reads the output as a board's pump that stops at the program's end (WWIV
  /// 5's does): before each read it pauses, then looks whether the program has
  /// ended and stops at once when it has, whatever it has not read yet. Each
  /// read takes at most chunk bytes. The exit code as WaitExit gives it.
  int PumpUntilExit(std::chrono::milliseconds pause, std::size_t chunk,
                    std::chrono::milliseconds deadline = std::chrono::seconds(20));
  /// The exit code, 128 + signal, or -1 when the deadline passed (the program
  /// is then killed).
  int WaitExit(std::chrono::milliseconds deadline = std::chrono::seconds(20));
  const std::string &Output() const { return out_; }
  /// What came on standard error, with OutputMode::SeparateErrors; else empty.
  const std::string &Errors() const { return err_; }
  /// The largest resident set of the running program so far (VmHWM), in
  /// kilobytes; -1 when it cannot be read. It counts from the exec, not from
  /// the fork, so the test's own memory is not in it.
  long PeakKb() const;
  pid_t Pid() const { return pid_; }

private:
  bool PollOnce(int timeout_ms);
  void ReadErrors(); // takes what standard error's pipe holds now
  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1, pidfd_ = -1;
  bool reaped_ = false;
  bool reading_ = true;
  bool socket_ = false; // in_ and out_fd_ are two descriptors of one socket
  int code_ = -1;
  std::string out_, err_;
};

/// A whole run: the input, then end of input; what came out and the code.
struct PipedRun {
  int Code;
  std::string Output;
  std::string Errors; // standard error, with OutputMode::SeparateErrors
};
PipedRun RunPiped(const ProgramOptions &opts, std::string_view input,
                  OutputMode mode = OutputMode::Pipe);
