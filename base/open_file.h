// Files opened by a name the programs were given (the configuration, the drop
// file, the record files, the sysop log), taken only as what they claim to be:
// a regular file, reached through no symbolic link that somebody else planted.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/file_status.h"

// The entry that a path names, its last component checked: the directory that
// holds it, held open, and its name there. A symbolic link as the last
// component is followed only when it belongs to this program's user or to
// root, and every use after the check goes through the directory held here,
// so no later lookup of the path can lead elsewhere.
class FileEntry {
public:
  FileEntry() = default;
  ~FileEntry();
  FileEntry(FileEntry &&other) noexcept;
  FileEntry &operator=(FileEntry &&other) noexcept;
  FileEntry(const FileEntry &) = delete;
  FileEntry &operator=(const FileEntry &) = delete;

  int Dir() const { return dir_; }                  // the holding directory
  const std::string &Name() const { return name_; } // the name in it
  const std::string &DirPath() const { return dir_path_; }
  std::string Path() const; // both joined, for the log
  bool Exists() const { return exists_; }
  const struct stat &Stat() const { return st_; } // the entry, when it exists
  // Why the entry may not be used, empty when it may: a link planted by
  // another user, or an entry that is not a regular file.
  const std::string &Refusal() const { return refusal_; }

private:
  friend FileStatus FindEntry(const std::string &path, FileEntry &e);
  int dir_ = -1;
  std::string dir_path_;
  std::string name_;
  bool exists_ = false;
  struct stat st_ {};
  std::string refusal_;
};

// The error number that a refused entry reports: the one of a file that may
// not be opened, so the programs take the path they have for that.
inline constexpr int kRefusedErrno = EACCES;

// Looks up the entry that path (a Linux path) names. Fails with the operating
// system's reason when its directory cannot be opened, with EISDIR when the
// path names a directory, and with kRefusedErrno (Refusal() says why) for a
// link planted by another user and for a FIFO, a device or a socket; an
// entry that does not exist is found, with Exists() false. Nothing is opened
// but directories, so no device sees an open.
FileStatus FindEntry(const std::string &path, FileEntry &e);

// How a file given by name is opened.
enum class OpenFor {
  Reading, // read only
  Update,  // read and write, as DOS opens a file it may also rewrite
  Append,  // write at the end, and read where this user may
};

// What a missing file is to the caller: a failure that goes to the system
// log, or a state it goes on from (a board's first call has no message file).
enum class IfMissing { Report, Quiet };

// What an open found, for a caller that would otherwise ask again.
struct OpenedFile {
  struct stat Status {};  // the file opened
  bool ReadWrite = false; // it may be read too (an Append open may not read)
};

// Opens the file at path without waiting (no FIFO or device can hold the
// program in open or read) and hands over the descriptor close-on-exec, still
// O_NONBLOCK, which reads and writes of a regular file do not heed. Only a regular file is opened:
// a directory fails with EISDIR, anything else and a planted link with kRefusedErrno. Every failure
// goes to the system log with the path and the reason, but a missing file
// where the caller says it is no failure. refusal, when given, gets why a
// file that the system would have opened was refused (as the log says it),
// or is emptied; info, when given, what was opened.
FileStatus OpenNamedFile(const std::string &path, OpenFor how, int &fd,
                         IfMissing missing = IfMissing::Report, std::string *refusal = nullptr,
                         OpenedFile *info = nullptr);

// The quick try of OpenNamedFile: the file at path itself, its last component
// no link, opened the same way and kept only when it is a regular file.
// Returns 0, or the error number of why not (ELOOP for a link at the end,
// EISDIR, kRefusedErrno for what is no regular file). Nothing goes to the
// system log: on a failure the caller looks the path up again, or asks
// OpenNamedFile, which finds out why and logs it.
int OpenIfRegular(const std::string &path, OpenFor how, int &fd, OpenedFile *info = nullptr);
// The long way of OpenNamedFile alone, for a caller whose OpenIfRegular at
// this very path has just failed: what stands there is not opened again
// before it is judged.
FileStatus OpenLookedUp(const std::string &path, OpenFor how, int &fd,
                        IfMissing missing = IfMissing::Report, std::string *refusal = nullptr,
                        OpenedFile *info = nullptr);

// The system log line of a failure on path: "what path: reason", where the
// reason is the refusal when there is one, else the operating system's.
void LogFileFailure(const char *what, const std::string &path, FileStatus st,
                    const std::string &refusal = {});
