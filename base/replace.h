// A file replaced atomically: the new contents go into a hidden temporary file
// in the same directory, which is flushed to disk and then renamed over the
// old name, so the old file or the new one is always whole on disk.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/file_status.h"
#include "base/unique_fd.h"

// Writes all n bytes to the descriptor, going on after a write that a
// signal interrupted or that took only part of them.
FileStatus WriteAll(int fd, const void *bytes, std::size_t n);

// Holds off the signals that end or stop a program from a terminal or a board
// (SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP) for its lifetime, with the
// signal mask: one that comes meanwhile is delivered when it goes.
class SignalHold {
public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold &) = delete;
  SignalHold &operator=(const SignalHold &) = delete;

private:
  sigset_t saved_; // the mask as it was, restored at the end
};

/// The steps every replace shares: the new file beside the old one, made with
/// its permission bits as they are to be (the umask set aside for that one
/// call) and given uid and gid (-1 for either: as made; a group this user may
/// give where the owner may not be given), empty until then; -1 with errno as
/// openat leaves it.
int MakeNewFile(int dir, const char *name, mode_t mode, uid_t uid, gid_t gid);
/// Writes the bytes to the new file, flushes them to disk and closes it: a
/// full disk shows here. The descriptor is closed whatever the result.
FileStatus FillNewFile(UniqueFd &fd, const std::uint8_t *bytes, std::size_t n);
/// Renames the new file from over to in dir and makes the rename durable as
/// far as the file system lets (the new file is in place once the rename
/// returns, so a failed flush of the directory changes nothing).
FileStatus RenameNewFile(int dir, const char *from, const char *to);

/// One replace in three steps, for a file that no lock guards (the
/// installer's BRAVIK.QNC; the door's records are saved through
/// base/board_files.h). Each step holds off signals while it runs; a replace
/// that fails, or that is dropped before Commit, removes its temporary file
/// and leaves the old file as it was.
class FileReplace {
public:
  FileReplace() = default;
  ~FileReplace() { Discard(); }
  FileReplace(const FileReplace &) = delete;
  FileReplace &operator=(const FileReplace &) = delete;

  /// Makes the temporary file for the file at path (a Linux path). An
  /// existing file must be a regular file that this user may open for
  /// writing, as truncating it in place would need; the new file gets its
  /// permission bits less the set-id bits, its group and, where the program
  /// may, its owner (a new one: 0666 less the umask). A symbolic link that
  /// FindEntry follows is replaced where it points, so the link stays; any
  /// other is refused. The new file takes the place of the entry checked
  /// here, through the directory held open. Failures go to the system log.
  FileStatus Begin(const std::string &path);
  /// Writes the whole new contents, flushes them to disk and closes the new
  /// file, so a full disk shows here; once per replace.
  FileStatus Write(const std::uint8_t *bytes, std::size_t n);
  /// Renames the new file over the old name and makes the rename durable.
  FileStatus Commit();
  /// Drops the temporary file; the old file stays.
  void Discard();

  /// Between Begin and Commit (or Discard).
  bool Active() const { return fd_.Valid() || synced_; }
  /// The temporary file while active.
  const std::string &TempPath() const { return tmp_; }

private:
  UniqueFd fd_;          // the temporary file
  UniqueFd dir_;         // the directory that holds the file and the temporary
  bool synced_ = false;  // written, on the disk and closed: ready for the rename
  std::string name_;     // the file's name in dir_, links resolved
  std::string target_;   // its path, for the log
  std::string tmp_name_; // the temporary file's name in dir_
  std::string tmp_;      // and its path
};

/// The permission bits a replace gives the new file of an old one of mode
/// mode: the same, less the set-id bits, which no program should hand on to
/// a file it wrote.
inline mode_t KeptMode(mode_t mode) { return mode & 07777 & ~(S_ISUID | S_ISGID); }
