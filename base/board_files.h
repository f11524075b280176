// The board's files, opened by the DOS names the sysop typed and the board
// wrote: one owner for the mapping to Linux paths, the checks of what is
// opened, and the saving of a record under its lock. The program owns the
// one instance (the door's kit, the installer's check); the base library
// keeps no state of its own.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_status.h"
#include "base/map_path.h"
#include "base/open_file.h"
#include "base/unique_fd.h"

/// How a save waits for a record's lock that another node holds.
struct LockWait {
  double Seconds = 30;       // then the save gives up (EWOULDBLOCK)
  void (*Watch)() = nullptr; // called about ten times a second meanwhile; may end the program
};

/// The run-time error code of a save that could not have its lock in time:
/// the system's "resource temporarily unavailable".
inline constexpr int kLockTimeoutErrno = EWOULDBLOCK;

/// A record taken for saving: its lock held, the record (if there is one)
/// open through the directory that really holds it. Nothing goes to the
/// system log from here: every failure of the save, before the lock and
/// under it, is noted with its path and reason and handed back by Release.
class RecordSave {
public:
  RecordSave() = default;
  ~RecordSave();
  RecordSave(RecordSave &&) noexcept = default;
  // No assignment: the lines noted under the lock would go with the old one.
  RecordSave &operator=(RecordSave &&) = delete;

  /// Whether the lock is held and the record's place known; why not.
  FileStatus Status() const { return status_; }
  /// The record exists (a regular file) now, under the lock.
  bool Exists() const { return exists_; }
  /// The Linux path of the record, for the log.
  std::string Path() const { return JoinPath(dir_path_, name_); }
  /// The lock file's path, for the log.
  const std::string &LockPath() const { return lock_path_; }
  /// The lock's descriptor while it is held, else -1.
  int LockFd() const { return lock_.Get(); }
  /// Closes the record and lets the lock go; gives what was noted under it,
  /// for the system log. A RecordSave dropped without Release logs it itself.
  std::vector<std::string> Release();

  /// Reads the record as it is on disk now: size bytes from its start.
  /// FileStatus::PastEnd() when the file is shorter.
  FileStatus Read(std::uint8_t *rec, std::size_t size);
  /// Replaces the record with these bytes: a new file beside it, flushed,
  /// renamed over it, the rename made durable. The new file keeps the old
  /// one's owner (where the program may), group and permission bits less the
  /// set-id bits; a first record made by root takes the directory's owner and
  /// group, and read and write for whoever may make files in the directory
  /// (LockFileMode), whatever root's umask, so the board's users may use it.
  /// The record's own descriptor is closed before the rename.
  FileStatus Replace(const std::uint8_t *rec, std::size_t size);
  /// The last Replace found the lock file gone from its name, or the
  /// directory moved (ESTALE), and wrote nothing: the save must start again.
  bool Moved() const { return moved_; }

private:
  friend class BoardFiles;
  void Note(std::string line) { log_.push_back(std::move(line)); }
  void NoteFailure(const char *what, FileStatus st, const char *refusal = nullptr);

  std::vector<std::string> log_; // logged once the lock is gone
  FileStatus status_ = FileStatus::Os(EBADF);
  int dir_ = -1;           // the directory that really holds the record
  UniqueFd own_dir_;       // it, when a link led away from the board's one
  struct stat dir_st_ {};  // its owner, group and mode
  std::string dir_path_;   // its path, for the log
  std::string name_;       // the record's name in it
  UniqueFd lock_;          // the lock file, locked
  struct stat lock_st_ {}; // of the lock file, as locked
  std::string lock_path_;  // its path, by which it must still be found at the rename
  UniqueFd file_;          // the record, when it exists and is read
  bool exists_ = false;    // it exists, under the lock
  bool moved_ = false;     // the lock was found no longer at its name
  struct stat st_ {};      // of the record
};

/// What a save of a record would meet, without saving: the first thing that
/// would make every save fail, as the save would report it.
struct SaveCheck {
  FileStatus Status;  // the save's failure, or done when it would save
  std::string Line;   // the system-log line of that failure
  std::string Record; // the Linux path of the record, when it was found
  std::string Lock;   // and of its lock file
};

class BoardFiles {
public:
  explicit BoardFiles(EnvLookup env) : env_(env) {}

  /// Opens the file that dos_path names: the path as spelled first, then the
  /// search ignoring case. Path gives where it was opened, or what the
  /// failure is about. Failures go to the system log, a missing file only
  /// when missing says so.
  NamedFile Open(std::string_view dos_path, OpenFor how, IfMissing missing = IfMissing::Report);

  /// The Linux path that dos_path names, for the messages that name it.
  std::string HostPath(std::string_view dos_path);

  /// Takes the record that dos_path names for saving. The file the door
  /// loads is the one replaced, whatever spelling dos_path uses; a record
  /// that does not exist yet is made as new_name in dos_path's directory.
  /// The record saved must go before this object does.
  /// A link in the record's place is followed only where nobody but its
  /// owner could have put it there, and the lock is taken in the directory
  /// that really holds the record, so every path to one record takes the
  /// same lock. The record is opened for writing, and for reading too when
  /// read is true. The lookup happens before the lock; under it, nothing is
  /// searched and no directory is read.
  RecordSave TakeRecord(std::string_view dos_path, std::string_view new_name, bool read,
                        const LockWait &wait);

  /// Looks at what a save of dos_path would meet, as TakeRecord does, without
  /// making, locking or writing anything: the record's place, its lock file
  /// (missing, or a plain lock file this user may open) and its new file.
  SaveCheck CheckSave(std::string_view dos_path, std::string_view new_name);

  /// Notes where a save of dos_path put its record, so that no later open or
  /// save of the call looks for it again.
  void Saved(std::string_view dos_path, const RecordSave &s);

  /// Forgets the directories and records looked up so far, and closes the
  /// directory held.
  void Forget() {
    dirs_.Clear();
    held_.Reset();
    held_path_.clear();
    known_.clear();
  }

private:
  // Finds the record's place for a save (its directory open, its name, the
  // directory's status); false, with the failure noted in s, when none.
  bool Locate(std::string_view dos_path, std::string_view new_name, RecordSave &s);
  // The entry at path, looked up through the directory held for the call
  // when path is in it: GFILES is opened once for every save of a call.
  FileEntry Entry(const std::string &path);

  // A record looked up in this call: where its DOS path led, and whether a
  // regular file was there (or where a new one goes). Other nodes replace
  // records, never move them, so the name found stays the record's.
  struct Known {
    std::string Dos;
    std::string Path;
    bool Exists = false;
  };
  static constexpr std::size_t kMaxKnown = 8;
  const Known *Find(std::string_view dos_path) const;
  void Remember(std::string_view dos_path, std::string path, bool exists);
  // Holds dir open for the call (with its status), unless it is held already.
  bool HoldDir(const std::string &dir);

  EnvLookup env_;
  PathCache dirs_;
  std::vector<Known> known_;
  UniqueFd held_;          // the directory of the last record taken
  std::string held_path_;  // and its path
  struct stat held_st_ {}; // and its owner, group and mode
};

/// Reads a record from the start of the open file fd, as both programs read
/// the board's records: size bytes, or FileStatus::PastEnd() when the file
/// ends first (got then says how many it held). The file's offset is not
/// moved.
FileStatus ReadRecordAt(int fd, std::uint8_t *rec, std::size_t size, std::size_t *got = nullptr);

/// The name of the lock file of a record called name: hidden, and the same
/// for every spelling of the name.
std::string LockFileName(std::string_view name);
/// The permission bits of a lock file made in a directory of status dir:
/// read and write for whoever the directory lets make files in it (its
/// owner; its group where it is group-writable; everyone where it is
/// world-writable), so every user who may save may take the lock.
mode_t LockFileMode(const struct stat &dir);
/// The name of the new file of a save of the record called name. Only the
/// holder of the record's lock makes it, so one name serves every save, and
/// what a killed save left there is simply made anew by the next.
std::string SaveFileName(std::string_view name);
