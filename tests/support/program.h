// How a test starts a real program: its arguments, its whole environment, its
// working directory and the limits a fault test puts on it. PtySession runs it
// on a pseudo-terminal, PipedProgram on pipes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

/// The user (and group) that AsNobody runs a program as.
inline constexpr int kNobodyId = 65534;

struct ProgramOptions {
  std::vector<std::string> Argv; // Argv[0] is the program's path (no PATH search)
  std::vector<std::string> Env;  // "NAME=value"; the child's whole environment
  std::string Cwd;               // empty: the test's own working directory
  int Cols = 80, Rows = 25;      // the terminal's size, set before the program starts
  /// When the tests run as root (who may write any file): the program runs as
  /// uid and gid kNobodyId without supplementary groups. Otherwise as the test.
  bool AsNobody = false;
  /// When the tests run as root: the program runs as this uid, with group
  /// AsGid and no supplementary groups (a member or an outsider of a board's
  /// group); -1: as AsNobody says.
  int AsUid = -1;
  int AsGid = -1;
  bool NoFileSpace = false; // a file may not grow at all: a write fails with EFBIG
  int Umask = -1;           // -1: the test's own
  /// A descriptor of the test that the program gets as its descriptor 3, such
  /// as the writing end of a pipe for a starter's report; -1: none.
  int Fd3 = -1;
};

/// The environment of this test without the variables whose name starts with
/// one of drop, then extra.
std::vector<std::string> TestEnvironment(const std::vector<std::string> &drop,
                                         const std::vector<std::string> &extra);

/// Empty when a program can run as AsNobody asks with files below dir;
/// otherwise why not (a root that may not change its user, a closed folder).
std::string NobodyUnavailable(const std::string &dir);

/// The path of program that every user may run: program itself when every
/// directory on its way lets others through, otherwise a copy of it in a
/// directory of this test's own that others may enter (made once, removed
/// when the test ends), as a clone in Debian's /root (mode 0700) needs for the
/// runs as another user; empty when no such copy can be made.
std::string ReachableByOthers(const std::string &program);

/// Milliseconds left until end for poll(), rounded up so that a poll never
/// wakes early and spins; 0 once the deadline has passed.
int MsLeft(std::chrono::steady_clock::time_point end);

/// Appends to out what the non-blocking fd holds now; false once its other
/// side is closed (end of file, or EIO from a terminal) or on another error.
bool ReadWhatIsThere(int fd, std::string &out);

/// The exit code of a waitpid status, 128 + the signal's number when a signal
/// ended the program.
int ExitCode(int status);

/// The part of a fork's child that both runners share, made before the fork so
/// that the child only makes system calls.
class ChildExec {
public:
  explicit ChildExec(const ProgramOptions &opts);
  /// In the child, with descriptors 0 to 2 in place: puts Fd3 at 3 and
  /// closes every other one, puts signals and the signal mask back to their defaults, applies the
  /// limits, the umask, the working directory and the user, then runs the
  /// program; exit code 126 when the user cannot be changed, 127 when the
  /// program cannot be run.
  [[noreturn]] void Run() const;

private:
  std::vector<std::string> args_, env_;
  std::vector<char *> argv_, envp_;
  std::string exec_path_; // args_[0], or the copy another user may run
  std::string cwd_, exec_failed_, chdir_failed_;
  bool as_nobody_, no_file_space_;
  int as_uid_, as_gid_;
  int umask_, fd3_;
};
