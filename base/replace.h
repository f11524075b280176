// A file replaced atomically: the new contents go into a hidden temporary file
// in the same directory, which is flushed to disk and then renamed over the
// old name, so the old file or the new one is always whole on disk.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/file_status.h"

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

// One replace in three steps. Each step holds off signals while it runs (see
// replace.cpp for why only then); a replace that fails, or that is dropped
// before Commit, removes its temporary file and leaves the old file as it was.
class FileReplace {
public:
  FileReplace() = default;
  ~FileReplace();
  FileReplace(FileReplace &&other) noexcept;
  FileReplace &operator=(FileReplace &&other) noexcept;
  FileReplace(const FileReplace &) = delete;
  FileReplace &operator=(const FileReplace &) = delete;

  // Makes the temporary file for the file at path (a Linux path). An existing
  // file must be a regular file that this user may open for writing, as
  // truncating it in place would need; the new file gets its permission bits,
  // its group and, where the program may, its owner (a new one: 0666 less the
  // umask). A symbolic link that FindEntry follows (base/open_file.h) is
  // replaced where it points, so the link stays; a planted one is refused.
  // The new file takes the place of the entry that was checked here, through
  // the directory held open, whatever the path names by the time of Commit.
  // Every failure goes to the system log with the path and the reason.
  FileStatus Begin(const std::string &path);
  // Begin for path in the directory open on dir (which stays the caller's),
  // as a save under the directory's lock has it: the old file is probed
  // through dir, so a regular file there needs no lookup of the path; a link
  // or anything but a regular or missing file is taken as Begin takes it.
  FileStatus BeginIn(int dir, const std::string &path);
  // Removes the temporary files that earlier replaces of the same file left
  // behind when they were killed (".NAME.XXXXXX" beside it), all but this
  // one's. Only while no other replace of the file can be under way: the
  // door calls it under the GFILES lock. Between Begin and Commit.
  // entries, when given, are the names the directory given to BeginIn held
  // as the lock was taken; otherwise, or when the replace went elsewhere (a
  // link followed), the directory is read here.
  void SweepLeftovers(const std::vector<std::string> *entries = nullptr);
  // Appends the bytes and flushes them to disk, so a full disk shows here.
  FileStatus Write(const std::uint8_t *bytes, std::size_t n);
  // Renames the new file over the old name and makes the rename durable.
  FileStatus Commit();
  // Drops the temporary file; the old file stays.
  void Discard();

  // Between Begin and Commit (or Discard).
  bool Active() const { return fd_ >= 0; }
  // The temporary file while active.
  const std::string &TempPath() const { return tmp_; }

private:
  // The temporary file for name in dir (a descriptor that becomes this
  // replace's), the old file's status st when it existed.
  FileStatus MakeTemp(int dir, const std::string &name, const std::string &dir_path,
                      const std::string &where, bool existed, const struct stat &st);
  void Close();            // closes both descriptors, removes nothing
  int fd_ = -1;            // the temporary file
  int dir_ = -1;           // the directory that holds the file and the temporary
  bool synced_ = false;    // everything written is on the disk
  bool given_dir_ = false; // dir_ is a copy of the one BeginIn was given
  std::string name_;       // the file's name in dir_, links resolved
  std::string target_;     // its path, for the log
  std::string tmp_name_;   // the temporary file's name in dir_
  std::string tmp_;        // and its path
};
