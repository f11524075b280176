// What every fuzz target shares: a private directory that is the whole world
// the door may write to, a check that stops the run with the failing input, and
// small file helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The per-process directory of the target, made on first use and removed at
/// exit. Every open() that could change a file outside it (or any open outside
/// it at all) fails with ENOENT, so bytes the fuzzer invents can never name a
/// real file of the machine, a device or a pipe that blocks.
const std::string &Sandbox();
/// Runs fn with the working directory inside the sandbox, so that relative
/// paths the input names resolve there; the old directory comes back after.
template <typename F> void InSandboxDir(F fn);

void WriteFile(const std::string &path, std::string_view bytes);
/// The file's bytes; fails the run when it cannot be read.
std::string ReadFile(const std::string &path);
bool FileExists(const std::string &path);
void RemoveFile(const std::string &path);

/// Stops the run as a crash: libFuzzer keeps the input that did it.
[[noreturn]] void FuzzFail(const char *what, const char *file, int line);
#define FUZZ_CHECK(cond)                                                                           \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      FuzzFail(#cond, __FILE__, __LINE__);                                                         \
  } while (0)

/// True when the text is the run-time error report of that code:
/// "Runtime error NNN at SSSS:OOOO." CR LF with hexadecimal SSSS and OOOO.
bool IsRunErrorReport(std::string_view text, int code);

// ---- template -------------------------------------------------------------

void EnterSandboxDir();
void LeaveSandboxDir();

template <typename F> void InSandboxDir(F fn) {
  EnterSandboxDir();
  try {
    fn();
  } catch (...) {
    LeaveSandboxDir();
    throw;
  }
  LeaveSandboxDir();
}
