// Runs the real bravinst the way a script does: arguments, standard input
// from a pipe, standard output and standard error caught apart, and on
// request as user 65534 (when the tests run as root) for checks of
// permissions.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  std::string Out; // standard output
  std::string Err; // standard error
  int Exit = -1;   // exit code, 128 + signal, or -1 when it had to be killed
};

struct RunRequest {
  std::vector<std::string> Args; // after the program's name
  std::string Input;             // standard input, then its end
  std::vector<std::string> Env;  // added to the test's environment (no BRAVIK_DRIVE_ of its own)
  bool AsNobody = false;         // run as uid and gid 65534 when the test runs as root
};

ProgramRun RunProgram(const std::string &bin, const RunRequest &req);

// True when the tests run as root, so AsNobody takes effect.
bool RunningAsRoot();

// Every file and directory below dir, relative to it, directories ending in '/'.
std::vector<std::string> Tree(const std::string &dir);
