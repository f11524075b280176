// Tools for the fault tests: record files written byte by byte, a snapshot of
// a directory to prove that a fault lost and left nothing, the door on plain
// pipes (for a standard output that is gone and for memory figures), and the
// door run as an unprivileged user (root may write any file).
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/board.h"
#include "support/pty_session.h"

// ---- records ---------------------------------------------------------------

// A text field of capacity 255 as a record holds it: the length byte, the
// text, zero bytes after it.
std::string Slot255(std::string_view text);
// The message file: the 16-bit index, then the five lines, oldest first.
std::string MessageFile(const std::array<std::string, 5> &lines, int index = 1);
// The news file: the date (capacity 10), then 15 lines (missing ones empty).
std::string NewsFile(std::string_view date, const std::vector<std::string> &lines);
// The meaningful part of a message file, for comparing records whose unused
// slot bytes may differ: the index word and the five texts, one per line.
std::string MessageContent(std::string_view file);

// ---- directories -----------------------------------------------------------

// Every entry of dir (dot files included) with its bytes; a directory shows as
// "<dir>", a missing dir as one entry "<absent>".
std::map<std::string, std::string> Snapshot(const std::string &dir);
// The names in dir, dot files included, sorted.
std::vector<std::string> Entries(const std::string &dir);

// ---- the door on pipes -----------------------------------------------------

enum class OutputMode {
  Pipe,       // standard output is a pipe that the test reads
  BrokenPipe, // a pipe whose reading end was closed before the start
  Closed,     // descriptor 1 is not open at all
};

// The door with its standard input a pipe that stays open until CloseInput,
// so a door that missed a fault would wait for keys and never end.
class PipedDoor {
public:
  PipedDoor(const std::vector<std::string> &argv, OutputMode mode);
  ~PipedDoor();
  PipedDoor(const PipedDoor &) = delete;
  PipedDoor &operator=(const PipedDoor &) = delete;

  bool Send(std::string_view bytes);
  void CloseInput();
  // The board goes: the reading end of standard output is closed.
  void CloseOutput();
  // The board stops reading but keeps its end open.
  void StopReading() { reading_ = false; }
  // The board reads again (first what FillOutput put there).
  void ResumeReading() { reading_ = true; }
  // Fills the output pipe from the test's side, so that the door's next write
  // blocks until someone reads; false when the pipe could not be filled.
  // With room, the pipe must be empty (all the door wrote read): exactly room
  // bytes stay free, so the door's writes go through until they total more.
  bool FillOutput(std::size_t room = 0);
  void Signal(int sig);
  // Reads until the output holds needle at or after offset from.
  bool WaitFor(std::string_view needle,
               std::chrono::milliseconds deadline = std::chrono::seconds(10), std::size_t from = 0);
  // The exit code, 128 + signal, or -1 when the deadline passed (the door is
  // then killed).
  int WaitExit(std::chrono::milliseconds deadline = std::chrono::seconds(20));
  const std::string &Output() const { return out_; }
  // The largest resident set of the running door so far (VmHWM), in
  // kilobytes; -1 when it cannot be read. It counts from the door's exec, not
  // from the fork, so the test's own memory is not in it.
  long PeakKb() const;

private:
  bool PollOnce(int timeout_ms);
  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, pidfd_ = -1;
  bool reaped_ = false;
  bool reading_ = true;
  int code_ = -1;
  std::string out_;
};

// A run of the door with the given keys on standard input, then end of input.
struct PipedRun {
  int Code;
  std::string Output;
};
PipedRun RunPiped(const std::vector<std::string> &argv, std::string_view keys);

// ---- an unprivileged door ----------------------------------------------------

// The test binary's own flag: argv[1] == kRunAsNobody, argv[2..] the program,
// which it runs as uid and gid 65534 without supplementary groups.
constexpr const char *kRunAsNobody = "--run-door-as-nobody";
// Handles the flag in main before anything else; returns only when absent.
void MaybeRunAsNobody(int argc, char **argv);
// Empty when the door can run unprivileged here; otherwise why not.
std::string NobodyUnavailable(const TempBoard &b);
// Opens the board to user 65534 (directories 0755, BRAVIK.QNC 0666, as a
// board that runs its doors under another user sets them up).
void OpenBoardToNobody(const TempBoard &b);
// Runs the door as user 65534 when the tests run as root, else as the test's
// own (unprivileged) user.
PtyOptions Unprivileged(PtyOptions o);
