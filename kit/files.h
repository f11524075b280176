// The board's files as the door uses them: text files, record files read
// whole, and records saved under their lock. They are real in the tests too,
// which work on temporary directories; files.cpp owns the one BoardFiles of
// the run.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/board_files.h"
#include "base/dos_text.h"
#include "base/file_status.h"
#include "base/open_file.h"
#include "base/save_record.h"
#include "base/unique_fd.h"

// ---- files ---------------------------------------------------------------

// Every path is a DOS path as the sysop typed it or the board wrote it; the
// kit's BoardFiles (base/board_files.h) maps it, BRAVIK_DRIVE_<letter> from
// GetEnv. Each operation reports with a FileStatus; RecFile and TextFile
// close themselves when they go. Files are opened as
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
// The same report for a failure on the board file at path (the Linux path, as
// RecFile, TextFile and HostPath give it): the system log names the file.
[[noreturn]] void RunErrorOn(FileStatus status, std::string_view path,
                             const char *file = __builtin_FILE(), int line = __builtin_LINE());

// A text file read byte by byte through a small buffer (Ctrl-Z ends the file
// wherever it stands), or opened for appending.
struct TextFile {
  UniqueFd Fd;
  DosTextReader In;
  std::string Path;       // the Linux path, for the system log
  struct stat Stat {};    // the file as opened
  bool ReadWrite = false; // an append open may read it too
};
// What TextGetByte gives at the end of the file (or at Ctrl-Z).
constexpr int kTextEof = DosTextReader::kEnd;
FileStatus TextOpenRead(TextFile &f, std::string_view dos_path);
// Sets b to the next byte, or to kTextEof at the end.
FileStatus TextGetByte(TextFile &f, int &b);
FileStatus TextClose(TextFile &f);

// Opens an existing text file for appending (never creates it). When the last
// 128 bytes hold a Ctrl-Z the file is first cut at the first of them.
FileStatus TextOpenAppend(TextFile &f, std::string_view dos_path,
                          IfMissing missing = IfMissing::Report);
// Cuts the file open for appending at a Ctrl-Z among its last 128 bytes, as
// a DOS program appending to it would; size is the file's size now.
FileStatus TextCutAtCtrlZ(TextFile &f, off_t size);
// Whether the path that f was opened at still names the file open as f;
// now gets that file's status by its name.
bool TextStillNamed(const TextFile &f, struct stat &now);
// Appends the bytes with one write.
FileStatus TextAppend(TextFile &f, std::string_view bytes);

// ---- files of fixed-size records ------------------------------------------

// An existing record file, opened for reading and writing as DOS opens it (so
// one this user may not write is refused), and only read. Records are
// written only by a save (SaveBoardRecord).
struct RecFile {
  UniqueFd Fd;
  std::size_t RecSize = 0;
  std::string Path; // the Linux path, for the system log
};
FileStatus RecOpen(RecFile &f, std::string_view dos_path, std::size_t rec_size,
                   IfMissing missing = IfMissing::Report);
// An existing file that is only read (the configuration): opened for reading
// only, so a file this user may not write serves as well.
FileStatus RecOpenReadOnly(RecFile &f, std::string_view dos_path, std::size_t rec_size);
// The first record; FileStatus::PastEnd() when the file ends before it is whole.
FileStatus RecRead(RecFile &f, std::uint8_t *rec);
FileStatus RecClose(RecFile &f);

/// Saves a record (base/save_record.h) with the door's rules around it: what
/// is gathered for the caller goes out first, the caller's line is watched
/// while another node holds the lock, nothing is written to the caller while
/// it is held, and a hang-up is held off until it goes, so a save under way
/// completes or leaves the old file.
FileStatus SaveBoardRecord(std::string_view dos_path, std::string_view new_name,
                           std::span<std::uint8_t> rec, ReadFirst read,
                           const std::function<bool(bool on_disk)> &fill);

/// Seconds a save waits for a record's lock that another node holds.
constexpr int kLockWaitSeconds = 30;

// Forgets the directories looked up so far (each is looked up once in a run);
// the next use of each looks it up again.
void ForgetPathLookups();
