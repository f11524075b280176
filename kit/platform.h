// Operating-system services of the door kit that the tests replace: the
// process, the caller's line as bytes, and the clock. platform_posix.cpp gives
// them on a real host; tests link a fake of the same functions instead
// (tests/fake_platform.cpp). The bytes here are the caller's own: how they
// are spoken (telnet, UTF-8) is the line layer's (kit/line.h), above this.
// The board's files (kit/files.h) are real in both, so tests work on
// temporary directories.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_status.h"
#include "base/run_error.h"

// ---- process -------------------------------------------------------------

// Remembers the command line; argument 0 is the program's name.
void PlatformStart(int argc, char **argv);
// Argument n of the command line, empty when there is none.
std::string ArgStr(int n);
// The number of arguments, the program's name included.
int ArgCount();
// The value of an environment variable, empty when it is absent.
std::string GetEnv(const char *name);
// Ends the process with the exit code, the terminal restored first.
[[noreturn]] void Terminate(int code);
// The caller has gone (console input ended, SIGHUP, SIGTERM, output refused):
// restore the terminal and end quietly with exit code 0.
[[noreturn]] void HangUp();
// While a record file is being replaced a hang-up signal is held back until
// the replace is complete, so a save under way finishes or leaves the old file.
void EnterCritical();
void LeaveCritical();

// The run-time error report: "Runtime error NNN at SSSS:OOOO." CR LF, then the
// process ends with the error code. SSSS names the source file, OOOO is the
// line, both in hexadecimal.
[[noreturn]] void RunError(int code, const char *file = __builtin_FILE(),
                           int line = __builtin_LINE());
// The same report; why (what failed, and the operating system's reason) goes
// with its line to the system log only, so the caller's bytes stay the same.
[[noreturn]] void RunErrorBecause(int code, std::string_view why,
                                  const char *file = __builtin_FILE(), int line = __builtin_LINE());
// A message the caller was shown goes to the system log as well, with why it
// was shown (ReportLogLine: "Parameter file not found. (/bbs/CHAIN.TXT: No
// such file or directory)"), for the sysop who reads the log.
void SystemLogReport(std::string_view shown, std::string_view why);
// A line for the system log about what the caller is being told: it goes
// there once what is gathered for the caller has been written (at the next
// flush that writes, or as the door ends, however it ends), so the caller
// learns of a failure before anything is logged.
void SystemLogAfterOutput(std::string line);

// ---- the caller's line, as bytes ---------------------------------------------

// Output to the caller is gathered and sent in one write when the door is
// about to wait for the caller (ConsoleRead with wait), before it takes a
// record's lock to save it (SaveBoardRecord), and as it ends (Terminate, RunError, HangUp), so the
// bytes are the same however they are cut. Nothing is written while that lock is held. More than
// kOutLimit bytes gathered outside the lock go out at once, so the memory it takes stays bounded.
constexpr std::size_t kOutLimit = 16384;
// Adds the bytes, as they go on the wire, to what goes to the caller; nothing
// once the caller is gone.
void GatherOut(std::string_view bytes);
// Sends what is gathered, all of it, before returning; nothing while the lock
// is held. A failing write ends the program with the run-time error report; a
// terminal or pipe that is gone counts as a hang-up.
void FlushOut();
// The lock of several nodes is held on lock_fd: the caller's line, which may
// have stalled, must not keep other nodes from saving, so nothing is written
// until ReleaseOutput. What is gathered meanwhile goes out at the next flush
// after it. Should the program end while it holds the lock, it lets the lock
// go before its last write.
void HoldOutput(int lock_fd);
void ReleaseOutput(int lock_fd);

// The caller's line beneath the line layer (kit/line.h): reads up to size
// bytes into buf, as they came. With wait, sends what is gathered (FlushOut), then blocks in the
// kernel until at least one byte came; without, returns 0 at once when none
// is ready.
// kConsoleEnd at the end of the input (end of file, EIO, any read error).
constexpr long kConsoleEnd = -1;
// kConsoleSilent from a read that waits, when the caller has sent nothing for
// the limit ConsoleSilenceLimit set.
constexpr long kConsoleSilent = -2;
long ConsoleRead(std::uint8_t *buf, std::size_t size, bool wait);
// A read that waits gives up once the caller has sent nothing for ms
// milliseconds, counted from the last byte that came (or from now); 0: never.
// It is noticed within a sixtieth of the limit.
void ConsoleSilenceLimit(long ms);
// As ConsoleRead with wait, but waits at most ms_left milliseconds, which it
// counts down by the time waited; 0 when nothing came within them.
long ConsoleReadWithin(std::uint8_t *buf, std::size_t size, int &ms_left);

// The caller's line becomes the socket fd that the board handed over by
// number (DOOR32.SYS) in place of standard input and output: keys are read
// from it and everything for the caller is written to it; its end is the
// caller gone. False, with why (what fd is instead: "descriptor 5 is a
// listening socket, not a connection"), when fd is no connected stream
// socket of this process; nothing changes then.
bool ConsoleUseSocket(int fd, std::string &why);
// Whether fd is an open socket of this process, of any kind or state.
bool DescriptorIsSocket(int fd);

// ---- clock ---------------------------------------------------------------

struct DateParts {
  int Year;      // four digits
  int Month;     // 1..12
  int Day;       // 1..31
  int DayOfWeek; // 0 = Sunday
};
struct TimeParts {
  int Hour;       // 0..23
  int Minute;     // 0..59
  int Second;     // 0..59
  int Hundredths; // 0..99
};
DateParts GetDate();
TimeParts GetTime();
