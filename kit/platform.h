// Operating-system and board services of the door kit: the one seam between the
// door's logic and Linux. platform_posix.cpp gives the console, clock,
// environment and process services on a real host; tests link a fake of the
// same functions instead (tests/fake_platform.cpp). The file services in
// platform_files.cpp are real in both, so tests work on temporary directories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_status.h"
#include "base/open_file.h"
#include "base/replace.h"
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

// ---- console -------------------------------------------------------------

// Output to the caller is gathered and sent in one write when the door is
// about to wait for the caller (ConsoleRead with wait), before it takes the lock of
// several nodes (LockDirOf, SaveGuard), syncs or renames a file (RecWrite,
// RecClose), and as it ends (Terminate, RunError, HangUp), so the bytes are
// the same however they are cut. Nothing is written while that lock is held.
// More than kOutLimit bytes gathered outside the lock go out at once, so the
// memory it takes stays bounded.
constexpr std::size_t kOutLimit = 16384;
// Adds the bytes to what goes to the caller.
void WriteOut(std::string_view bytes);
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

// Keys come from the console's own buffer (kit/console.cpp), which is filled
// a chunk at a time by ConsoleRead below. A byte counts as read only when one
// of these takes it, one key per call, and the end of the input counts only
// once the buffer is empty: then the caller is gone (HangUp).
// Keys as terminals send them get their DOS meaning here: DEL (127) is
// delivered as backspace (8), and a whole cursor or function key sequence
// (ESC [ parameters intermediates final, or ESC O final) that is already
// waiting as its ESC is taken is one key, byte 27. Everything else comes
// byte by byte as it came.
//
// Takes one key from the console if one is ready, without waiting.
bool ConsolePoll(std::uint8_t &b);
// Returns the next key; when none has been read yet it waits in the kernel
// until one arrives, what is gathered sent first (ConsoleRead).
std::uint8_t ConsoleWait();
// True when a key has been read from the console and not yet taken. The
// console itself is not read, so a typist costs one read per key.
bool ConsoleReady();

// The raw console beneath the buffer: reads up to size bytes into buf. With
// wait, sends what is gathered (FlushOut), then blocks in the kernel until at
// least one byte came; without, returns 0 at once when none is ready.
// kConsoleEnd at the end of the input (end of file, EIO, any read error).
constexpr long kConsoleEnd = -1;
long ConsoleRead(std::uint8_t *buf, std::size_t size, bool wait);

// The caller's line becomes the telnet socket fd that the board handed over
// by number (DOOR32.SYS comm type 2) in place of standard input and output:
// keys are read from it and everything for the caller is written to it, as
// a telnet peer (kit/telnet.h); its end is the caller gone. False, with why,
// when fd is no open socket of this process; nothing changes then.
bool ConsoleUseSocket(int fd, std::string &why);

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

// ---- files ---------------------------------------------------------------

// Every path is a DOS path as the sysop typed it or the board wrote it; the
// file layer maps it (base/map_path.h, BRAVIK_DRIVE_<letter> from GetEnv).
// Each operation reports with a FileStatus; RecFile, TextFile and DirLock
// close or unlock themselves when they go. Files are opened as
// base/open_file.h says: only a regular file, without waiting, through no
// planted link; anything else fails as a file that cannot be opened. Every
// failure to open, create, write or rename also goes to the system log, but
// a missing file where the caller passes IfMissing::Quiet.

// The Linux path that the file layer opens for dos_path, for the messages
// that name it; empty when there is none.
std::string HostPath(std::string_view dos_path);

// The run-time error report of a failed file operation: its errno number, or
// 100 for a read past the end. The system log gets the reason too.
[[noreturn]] void RunError(FileStatus status, const char *file = __builtin_FILE(),
                           int line = __builtin_LINE());

// A text file read byte by byte through a small buffer (Ctrl-Z ends the file
// wherever it stands), or opened for appending.
struct TextFile {
  int Fd = -1;
  unsigned char Buf[512];
  std::size_t Pos = 0;
  std::size_t Len = 0;
  bool AtEnd = false;
  std::string Path; // the Linux path, for the system log

  TextFile() = default;
  ~TextFile();
  TextFile(TextFile &&other) noexcept;
  TextFile &operator=(TextFile &&other) noexcept;
  TextFile(const TextFile &) = delete;
  TextFile &operator=(const TextFile &) = delete;
};
// What TextGetByte gives at the end of the file (or at Ctrl-Z).
constexpr int kTextEof = -1;
FileStatus TextOpenRead(TextFile &f, std::string_view dos_path);
// Sets b to the next byte, or to kTextEof at the end.
FileStatus TextGetByte(TextFile &f, int &b);
FileStatus TextClose(TextFile &f);

// Opens an existing text file for appending (never creates it). When the last
// 128 bytes hold a Ctrl-Z the file is first cut at the first of them.
FileStatus TextOpenAppend(TextFile &f, std::string_view dos_path,
                          IfMissing missing = IfMissing::Report);
// Appends the bytes with one write.
FileStatus TextAppend(TextFile &f, std::string_view bytes);

// ---- files of fixed-size records ------------------------------------------

// An existing record file is opened for reading and writing, as DOS opens it
// (so one this user may not write is refused), and only read. Records are
// written only into a file created anew: a temporary file beside the old one,
// flushed and renamed over the old name on close, so the old record or the new
// one is always whole on disk. One dropped unclosed leaves the old file.
struct RecFile {
  int Fd = -1; // the existing file, opened by RecOpen
  std::size_t RecSize = 0;
  FileReplace Replace; // the new file, made by RecCreate

  RecFile() = default;
  ~RecFile();
  RecFile(RecFile &&other) noexcept;
  RecFile &operator=(RecFile &&other) noexcept;
  RecFile(const RecFile &) = delete;
  RecFile &operator=(const RecFile &) = delete;
};
FileStatus RecOpen(RecFile &f, std::string_view dos_path, std::size_t rec_size,
                   IfMissing missing = IfMissing::Report);
// An existing file that is only read (the configuration): opened for reading
// only, so a file this user may not write serves as well.
FileStatus RecOpenReadOnly(RecFile &f, std::string_view dos_path, std::size_t rec_size);
// Only under the GFILES lock (SaveGuard): it also removes the temporary files
// that killed saves of the same file left behind.
FileStatus RecCreate(RecFile &f, std::string_view dos_path, std::size_t rec_size);
// One record; FileStatus::PastEnd() when the file ends before it is whole.
FileStatus RecRead(RecFile &f, std::uint8_t *rec);
// One record into the file created anew, on the disk when it returns; a
// failure drops the new file, and RecClose then has nothing left to do.
FileStatus RecWrite(RecFile &f, const std::uint8_t *rec);
FileStatus RecClose(RecFile &f);

// An exclusive lock that callers on other nodes respect while they replace a
// record file: it is held on the file's directory, so it survives the rename
// of the replace and leaves no file behind.
struct DirLock {
  int Fd = -1;

  DirLock() = default;
  ~DirLock();
  DirLock(DirLock &&other) noexcept;
  DirLock &operator=(DirLock &&other) noexcept;
  DirLock(const DirLock &) = delete;
  DirLock &operator=(const DirLock &) = delete;
};
FileStatus LockDirOf(DirLock &l, std::string_view dos_path);
void Unlock(DirLock &l);

// The frame of every save: takes the lock on the record file's directory and
// holds off hang-ups (EnterCritical) until it goes, so a save under way
// completes or leaves the old file; a hang-up that came meanwhile is acted on
// as it goes, once the lock is released. The file's name is looked up once,
// under the lock: each file operation on dos_path while the guard lives
// (RecOpen, RecCreate, ...) uses that lookup.
class SaveGuard {
public:
  explicit SaveGuard(std::string_view dos_path);
  ~SaveGuard();
  SaveGuard(const SaveGuard &) = delete;
  SaveGuard &operator=(const SaveGuard &) = delete;
  // Whether the lock is held; the operating system's reason when not.
  FileStatus Locked() const { return locked_; }
  // The Linux path of the file, when dos_path is the one this guard is for.
  const std::string *PathFor(std::string_view dos_path) const {
    return dos_path == dos_ ? &path_ : nullptr;
  }
  // The locked directory's descriptor, -1 when the lock is not held.
  int LockedDir() const { return lock_.Fd; }
  // The names the directory held as the lock was taken; nullptr when it
  // could not be read.
  const std::vector<std::string> *EntriesAtLock() const { return entries_ ? &*entries_ : nullptr; }

private:
  DirLock lock_;
  FileStatus locked_;
  std::string dos_;                                 // the path as the door gave it
  std::string path_;                                // mapped, its name looked up under the lock
  std::optional<std::vector<std::string>> entries_; // the directory's names under the lock
  SaveGuard *outer_ = nullptr;                      // the guard that was current before this one
};

// Forgets the directories looked up so far (each is looked up once in a run);
// the next use of each looks it up again.
void ForgetPathLookups();
