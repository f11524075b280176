// Operating-system and board services of the door kit: the one seam between the
// door's logic and Linux. platform_posix.cpp gives the console, clock,
// environment and process services on a real host; tests link a fake of the
// same functions instead (tests/fake_platform.cpp). The file services in
// platform_files.cpp are real in both, so tests work on temporary directories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---- process -------------------------------------------------------------

// Remembers the command line; argument 0 is the program's name.
void PlatformStart(int argc, char **argv);
// Argument n of the command line, empty when there is none.
std::string ArgStr(int n);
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
// The report's line itself (kit/runerror.cpp), the same for every platform.
std::string RunErrorLine(int code, const char *file, int line);

// ---- console -------------------------------------------------------------

// Writes the bytes to standard output, all of them, before returning. A
// failing write ends the program with the run-time error report; a terminal
// or pipe that is gone counts as a hang-up.
void WriteOut(std::string_view bytes);
// Takes one byte from the console if one is ready, without waiting.
bool ConsolePoll(std::uint8_t &b);
// Waits in the kernel until a byte arrives and returns it.
std::uint8_t ConsoleWait();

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

// ---- paths ---------------------------------------------------------------

// Turns a DOS path as the sysop typed it or the board wrote it into the Linux
// path to open: backslashes become slashes, and every component that does not
// exist in that spelling is looked up regardless of ASCII case. A component
// that matches nothing keeps its spelling (so a new file gets the name exactly
// as the program spells it).
std::string MapPath(std::string_view dos_path);

// ---- text files ----------------------------------------------------------

// A text file read byte by byte through a small buffer. Ctrl-Z ends the file
// wherever it stands.
struct TextFile {
  int Fd = -1;
  unsigned char Buf[512];
  std::size_t Pos = 0;
  std::size_t Len = 0;
  bool AtEnd = false;
};
constexpr int kTextEof = -1;
constexpr int kTextError = -2;
// Status codes: 0 on success, else the operating system's error number.
int TextOpenRead(TextFile &f, std::string_view dos_path);
// The next byte, kTextEof at the end (or at Ctrl-Z), kTextError with the
// error number in err when the read fails.
int TextGetByte(TextFile &f, int &err);
int TextClose(TextFile &f);

// Opens an existing text file for appending (never creates it). When the last
// 128 bytes hold a Ctrl-Z the file is first cut at the first of them.
int TextOpenAppend(int &fd, std::string_view dos_path);
// Appends the bytes with one write.
int TextAppend(int fd, std::string_view bytes);
int TextCloseAppend(int fd);

// ---- files of fixed-size records ------------------------------------------

// An existing record file is opened for reading and writing; a file that is
// created anew is written to a temporary file beside it, flushed and renamed
// over the old name on close, so the old record or the new one is always
// whole on disk.
struct RecFile {
  int Fd = -1;
  std::size_t RecSize = 0;
  bool Creating = false;
  bool Synced = false; // the new record is on the disk already
  std::string Path;    // the Linux path of the record file
  std::string TmpPath; // while creating: the temporary file beside it
};
// Status codes: 0 on success, 100 for a record read beyond the end of the
// file, else the operating system's error number.
constexpr int kReadPastEnd = 100;
int RecOpen(RecFile &f, std::string_view dos_path, std::size_t rec_size);
int RecCreate(RecFile &f, std::string_view dos_path, std::size_t rec_size);
int RecRead(RecFile &f, std::uint8_t *rec);
int RecWrite(RecFile &f, const std::uint8_t *rec);
int RecClose(RecFile &f);

// An exclusive lock that callers on other nodes respect while they replace a
// record file: it is held on the file's directory, so it survives the rename
// of the replace and leaves no file behind. Status 0 or an error number.
struct DirLock {
  int Fd = -1;
};
int LockDirOf(DirLock &l, std::string_view dos_path);
void Unlock(DirLock &l);
