// Files opened by a name the programs were given (the configuration, the drop
// file, the record files, the sysop log), taken only as what they claim to be:
// a regular file, reached through no symbolic link that somebody else planted.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "base/file_status.h"
#include "base/unique_fd.h"

// The entry that a path names, its last component checked: the directory that
// holds it, held open, and its name there. A symbolic link as the last
// component is followed only when it belongs to this program's user or to
// root, and every use after the check goes through the directory held here,
// so no later lookup of the path can lead elsewhere.
class FileEntry {
public:
  /// Whether the entry was looked up; the reason when not.
  FileStatus Status() const { return status_; }
  int Dir() const { return dir_.Valid() ? dir_.Get() : borrowed_; } // the holding directory
  const std::string &Name() const { return name_; }                 // the name in it
  const std::string &DirPath() const { return dir_path_; }
  std::string Path() const; // both joined, for the log
  bool Exists() const { return exists_; }
  const struct stat &Stat() const { return st_; } // the entry, when it exists
  // Why the entry may not be used, empty when it may: a link planted by
  // another user, or an entry that is not a regular file.
  const std::string &Refusal() const { return refusal_; }
  /// The directory held, for a caller that goes on working in it; invalid
  /// when it is still the caller's own of FindEntryAt.
  static UniqueFd TakeDir(FileEntry &&e) { return std::move(e.dir_); }

private:
  friend FileEntry FindEntry(const std::string &path);
  friend FileEntry FindEntryAt(int dir, const std::string &dir_path, const std::string &name);
  FileStatus status_;
  UniqueFd dir_;      // a directory a link led to
  int borrowed_ = -1; // the caller's directory, until a link leads elsewhere
  std::string dir_path_;
  std::string name_;
  bool exists_ = false;
  struct stat st_ {};
  std::string refusal_;
};

// The error number that a refused entry reports: the one of a file that may
// not be opened, so the programs take the path they have for that.
inline constexpr int kRefusedErrno = EACCES;

/// Looks up the entry that path (a Linux path) names. Fails with the
/// operating system's reason when its directory cannot be opened, with
/// ENOENT for a path holding a NUL, with EISDIR when the path names a
/// directory, and with kRefusedErrno (Refusal() says why) for a link that
/// somebody else could have put there and for a FIFO, a device or a socket;
/// an entry that does not exist is found, with Exists() false. Nothing is
/// opened but directories, so no device sees an open.
FileEntry FindEntry(const std::string &path);
/// FindEntry of the entry name in the directory open on dir, at dir_path;
/// the caller keeps dir open for as long as it uses the entry.
FileEntry FindEntryAt(int dir, const std::string &dir_path, const std::string &name);

/// Whether a symbolic link owned by link_uid, in a directory of status dir,
/// may be followed: only where nobody but the link's owner or root could
/// have put it there, as Linux's fs.protected_symlinks reasons, and only a
/// link of this program's user or of root.
bool LinkMayBeFollowed(uid_t link_uid, const struct stat &dir);

// How a file given by name is opened.
enum class OpenFor {
  Reading, // read only
  Update,  // read and write, as DOS opens a file it may also rewrite
  Append,  // write at the end, and read where this user may
};

// What a missing file is to the caller: a failure that goes to the system
// log, or a state it goes on from (a board's first call has no message file).
enum class IfMissing { Report, Quiet };

/// A file opened by name, or why it could not be.
struct [[nodiscard]] NamedFile {
  FileStatus Status;      // done, or the reason
  UniqueFd Fd;            // the open file, O_NONBLOCK still set (regular files ignore it)
  std::string Path;       // the Linux path opened, or the one the failure is about
  struct stat Stat {};    // the file opened
  bool ReadWrite = false; // it may be read too (an Append open may not read)
  std::string Refusal;    // why a file the system would open was not taken, as logged

  bool Ok() const { return Status.Ok(); }
};

/// Opens the file at path without waiting (no FIFO or device can hold the
/// program in open or read), close-on-exec. Only a regular file is opened: a
/// directory fails with EISDIR, anything else and a planted link with
/// kRefusedErrno. Every failure goes to the system log with the path and the
/// reason, but a missing file where the caller says it is no failure.
NamedFile OpenNamedFile(const std::string &path, OpenFor how,
                        IfMissing missing = IfMissing::Report);

/// The quick try of OpenNamedFile: the file at path itself, its last
/// component no link, kept only when it is a regular file. Status gives why
/// not (ELOOP for a link at the end, EISDIR, kRefusedErrno for what is no
/// regular file). Nothing is logged: the caller tries the long way next.
NamedFile OpenIfRegular(const std::string &path, OpenFor how);
/// The long way of OpenNamedFile alone, for a caller whose OpenIfRegular at
/// this very path has just failed: what stands there is not opened again
/// before it is judged.
NamedFile OpenLookedUp(const std::string &path, OpenFor how, IfMissing missing = IfMissing::Report);

/// Whether a path holds a NUL byte: such a path names no file, since the
/// system would cut it there and open another.
inline bool HoldsNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// The system log line of a failure on path: "what path: reason", where the
// reason is the refusal when there is one, else the operating system's.
std::string FileFailureLine(const char *what, const std::string &path, FileStatus st,
                            const std::string &refusal = {});
void LogFileFailure(const char *what, const std::string &path, FileStatus st,
                    const std::string &refusal = {});
