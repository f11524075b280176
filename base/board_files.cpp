// Opening a board file by its DOS name tries the path as spelled first (a
// board's paths are mostly spelled as they exist on disk, and then nothing
// is looked up), then maps it, searching each directory ignoring case. A
// save finds its record before it takes the lock, so under the lock it only
// opens, writes and renames by names already known.
#include "base/board_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/replace.h"
#include "base/system_log.h"

namespace {

// A DOS path that holds a NUL, as the log can show it.
std::string Shown(std::string_view dos_path) {
  std::string s;
  for (char c : dos_path)
    s += c == '\0' ? std::string("\\0") : std::string(1, c);
  return s;
}

constexpr int kRecordOpen = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

void NoHandler(int) {}

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Waits for the lock on fd. A free lock is taken at once; a held one is
// waited for in the kernel, the wait broken ten times a second by a timer so
// that the caller's line and the clock are watched.
FileStatus WaitForLock(int fd, const LockWait &wait) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    return {};
  if (errno != EWOULDBLOCK && errno != EINTR)
    return FileStatus::Os(errno);
  struct sigaction tick {
  }, old_tick{};
  tick.sa_handler = NoHandler; // no SA_RESTART: the tick breaks the wait
  sigemptyset(&tick.sa_mask);
  sigaction(SIGALRM, &tick, &old_tick);
  const struct itimerval every {
    {0, 100000}, { 0, 100000 }
  };
  struct itimerval old_timer {};
  setitimer(ITIMER_REAL, &every, &old_timer);
  const double deadline = Now() + wait.Seconds;
  FileStatus st;
  for (;;) {
    if (flock(fd, LOCK_EX) == 0)
      break;
    if (errno != EINTR) {
      st = FileStatus::Os(errno);
      break;
    }
    if (wait.Watch != nullptr)
      wait.Watch();
    if (Now() >= deadline) {
      st = FileStatus::Os(kLockTimeoutErrno);
      break;
    }
  }
  setitimer(ITIMER_REAL, &old_timer, nullptr);
  sigaction(SIGALRM, &old_tick, nullptr);
  return st;
}

// Whether this user may write a file of status st, as the system judges
// an open for writing by the permission bits.
bool MayWrite(const struct stat &st) {
  if (geteuid() == 0)
    return true;
  if (st.st_uid == geteuid())
    return (st.st_mode & S_IWUSR) != 0;
  bool member = st.st_gid == getegid();
  if (!member) {
    gid_t groups[256];
    const int n = getgroups(256, groups);
    for (int i = 0; i < n && !member; ++i)
      member = groups[i] == st.st_gid;
  }
  return (st.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

} // namespace

std::string LockFileName(std::string_view name) {
  std::string s = ".";
  for (char c : name)
    s += AsciiUpper(c);
  return s + ".lock";
}

std::string SaveFileName(std::string_view name) { return "." + std::string(name) + ".new"; }

mode_t LockFileMode(const struct stat &dir) {
  mode_t mode = S_IRUSR | S_IWUSR;
  if ((dir.st_mode & S_IWGRP) != 0)
    mode |= S_IRGRP | S_IWGRP;
  if ((dir.st_mode & S_IWOTH) != 0)
    mode |= S_IROTH | S_IWOTH;
  return mode;
}

NamedFile BoardFiles::Open(std::string_view dos_path, OpenFor how, IfMissing missing) {
  if (HoldsNul(dos_path)) {
    NamedFile f;
    f.Status = FileStatus::Os(ENOENT);
    f.Path = Shown(dos_path);
    if (missing == IfMissing::Report)
      LogFileFailure("cannot open", f.Path, f.Status);
    return f;
  }
  // A record found before in this call is opened where it was found.
  if (const Known *k = Find(dos_path); k != nullptr && k->Exists) {
    NamedFile f = OpenIfRegular(k->Path, how);
    if (f.Ok())
      return f;
  }
  std::string spelled = SpelledPath(dos_path, env_, dirs_);
  NamedFile f = OpenIfRegular(spelled, how);
  if (f.Ok()) {
    KeepSpelledDirs(dos_path, env_, spelled, dirs_);
    Remember(dos_path, spelled, true);
    return f;
  }
  // Something other than a missing name stands at the spelling (a link, a
  // FIFO, a file this user may not open): every component is there as
  // spelled, so the mapping is this path, and it is judged the long way
  // without being opened again.
  if (f.Status.Errno() != ENOENT)
    return OpenLookedUp(spelled, how, missing);
  std::string path = MapPathNotAt(dos_path, env_, dirs_, spelled);
  if (path == spelled) {
    // No other spelling either: the file is missing, as the open just said.
    if (missing == IfMissing::Report)
      LogFileFailure("cannot open", f.Path, f.Status);
    Remember(dos_path, spelled, false);
    return f;
  }
  NamedFile found = OpenIfRegular(path, how);
  if (found.Ok()) {
    Remember(dos_path, path, true);
    return found;
  }
  if (found.Status.Errno() != ENOENT)
    return OpenLookedUp(path, how, missing);
  return OpenNamedFile(path, how, missing);
}

const BoardFiles::Known *BoardFiles::Find(std::string_view dos_path) const {
  for (const Known &k : known_)
    if (k.Dos == dos_path)
      return &k;
  return nullptr;
}

void BoardFiles::Remember(std::string_view dos_path, std::string path, bool exists) {
  for (Known &k : known_)
    if (k.Dos == dos_path) {
      k.Path = std::move(path);
      k.Exists = exists;
      return;
    }
  if (known_.size() < kMaxKnown)
    known_.push_back(Known{std::string(dos_path), std::move(path), exists});
}

void BoardFiles::Saved(std::string_view dos_path, const RecordSave &s) {
  if (!s.own_dir_.Valid()) // not where a link led
    Remember(dos_path, s.Path(), true);
}

bool BoardFiles::HoldDir(const std::string &dir) {
  if (held_.Valid() && held_path_ == dir)
    return true;
  UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid() || fstat(fd.Get(), &held_st_) != 0)
    return false;
  held_ = std::move(fd);
  held_path_ = dir;
  return true;
}

FileEntry BoardFiles::Entry(const std::string &path) {
  if (path.empty() || HoldsNul(path))
    return FindEntry(path);
  std::string dir = DirName(path);
  if (!held_.Valid() || held_path_ != dir) {
    UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid())
      return FindEntry(path); // which says why
    if (fstat(fd.Get(), &held_st_) != 0)
      return FindEntry(path);
    held_ = std::move(fd);
    held_path_ = std::move(dir);
  }
  return FindEntryAt(held_.Get(), held_path_, BaseName(path));
}

std::string BoardFiles::HostPath(std::string_view dos_path) {
  if (HoldsNul(dos_path))
    return Shown(dos_path);
  return MapPath(dos_path, env_, dirs_);
}

bool BoardFiles::Locate(std::string_view dos_path, std::string_view new_name, RecordSave &s) {
  // Found already in this call (opened, or saved): not looked up again.
  if (const Known *k = Find(dos_path); k != nullptr && HoldDir(DirName(k->Path))) {
    s.dir_path_ = held_path_;
    s.name_ = !k->Exists && !new_name.empty() ? std::string(new_name) : BaseName(k->Path);
    s.dir_ = held_.Get();
    s.dir_st_ = held_st_;
    return true;
  }
  if (HoldsNul(dos_path)) {
    s.status_ = FileStatus::Os(ENOENT);
    s.Note(FileFailureLine("cannot save", Shown(dos_path), s.status_));
    return false;
  }
  // The spelling first, as Open does: where it names an entry (or at least
  // its directory), nothing is searched.
  std::string path = SpelledPath(dos_path, env_, dirs_);
  FileEntry e = Entry(path);
  if (e.Status().Ok() && e.Exists()) {
    KeepSpelledDirs(dos_path, env_, path, dirs_);
  } else if (e.Status().Ok() || e.Status().Errno() == ENOENT) {
    std::string mapped = MapPathNotAt(dos_path, env_, dirs_, path);
    if (mapped != path || e.Status().Failed()) {
      path = std::move(mapped);
      e = Entry(path);
    }
  }
  if (e.Status().Failed()) {
    s.status_ = e.Status();
    s.Note(
        FileFailureLine("cannot save", e.Name().empty() ? path : e.Path(), s.status_, e.Refusal()));
    return false;
  }
  const bool followed = e.DirPath() != DirName(path) || e.Name() != BaseName(path);
  s.dir_path_ = e.DirPath();
  s.name_ = !e.Exists() && !followed && !new_name.empty() ? std::string(new_name) : e.Name();
  s.dir_ = e.Dir();
  s.own_dir_ = FileEntry::TakeDir(std::move(e));

  // The directory's owner, group and mode, for the files made in it.
  if (!s.own_dir_.Valid()) {
    s.dir_st_ = held_st_;
  } else if (fstat(s.dir_, &s.dir_st_) != 0) {
    s.status_ = FileStatus::Os(errno);
    s.Note(FileFailureLine("cannot save", s.Path(), s.status_));
    return false;
  }
  return true;
}

SaveCheck BoardFiles::CheckSave(std::string_view dos_path, std::string_view new_name) {
  RecordSave s;
  SaveCheck c;
  if (!Locate(dos_path, new_name, s)) {
    c.Status = s.status_;
    c.Line = s.log_.empty() ? std::string() : s.log_.front();
    return c;
  }
  c.Record = s.Path();
  // The lock file, as TakeRecord would take it: missing (made at the first
  // save), or a regular file of one name that this user may open.
  const std::string lock_name = LockFileName(s.name_);
  c.Lock = JoinPath(s.dir_path_, lock_name);
  struct stat st;
  if (fstatat(s.dir_, lock_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const char *refusal = S_ISLNK(st.st_mode)    ? "a symbolic link, not used"
                          : S_ISDIR(st.st_mode)  ? nullptr
                          : !S_ISREG(st.st_mode) ? "no regular file, not used"
                          : st.st_nlink > 1 ? "a file with a second name (a hard link), not used"
                                            : nullptr;
    if (S_ISDIR(st.st_mode)) {
      c.Status = FileStatus::Os(EISDIR);
      c.Line = FileFailureLine("cannot open the lock file", c.Lock, c.Status);
      return c;
    }
    if (refusal != nullptr) {
      c.Status = FileStatus::Os(kRefusedErrno);
      c.Line = FileFailureLine(S_ISLNK(st.st_mode) ? "cannot open the lock file" : "cannot lock",
                               c.Lock, c.Status, refusal);
      return c;
    }
    UniqueFd fd(openat(s.dir_, lock_name.c_str(), O_RDWR | kRecordOpen));
    if (!fd.Valid()) {
      c.Status = FileStatus::Os(errno);
      c.Line = FileFailureLine("cannot open the lock file", c.Lock, c.Status);
      return c;
    }
  } else if (errno != ENOENT) {
    c.Status = FileStatus::Os(errno);
    c.Line = FileFailureLine("cannot open the lock file", c.Lock, c.Status);
    return c;
  }
  // The new file of a save: whatever a killed save left there is removed
  // first, which a directory (or, in a sticky directory, another user's
  // file) does not let.
  const std::string tmp = SaveFileName(s.name_);
  const std::string tmp_path = JoinPath(s.dir_path_, tmp);
  if (fstatat(s.dir_, tmp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const bool sticky_other = (s.dir_st_.st_mode & S_ISVTX) != 0 && geteuid() != 0 &&
                              st.st_uid != geteuid() && s.dir_st_.st_uid != geteuid();
    if (S_ISDIR(st.st_mode) || sticky_other) {
      c.Status = FileStatus::Os(EEXIST);
      c.Line = FileFailureLine("cannot create a new file for", c.Record, c.Status) + " (" +
               tmp_path + (S_ISDIR(st.st_mode) ? " is a directory)" : " is another user's)");
      return c;
    }
  }
  return c;
}

RecordSave BoardFiles::TakeRecord(std::string_view dos_path, std::string_view new_name, bool read,
                                  const LockWait &wait) {
  RecordSave s;
  if (!Locate(dos_path, new_name, s))
    return s;

  // The lock file. What stands at its name is used only when it is plainly
  // the board's: a regular file with no second name, reached through no
  // link. Only a lock file made here and now is given its group and owner;
  // nothing that was there before is changed, so a name planted there can
  // never turn the program on another file.
  const std::string lock_name = LockFileName(s.name_);
  const std::string lock_path = JoinPath(s.dir_path_, lock_name);
  bool made = false;
  const double give_up = Now() + wait.Seconds;
  for (;;) {
    bool tried_to_make = false;
    made = false;
    s.lock_.Reset(openat(s.dir_, lock_name.c_str(), O_RDWR | kRecordOpen));
    if (!s.lock_.Valid() && errno == ENOENT) {
      tried_to_make = true;
      // Made with its mode whatever the umask, so no other node finds it
      // closed to it; another node may make it at the same moment.
      const mode_t mask = umask(0);
      s.lock_.Reset(openat(s.dir_, lock_name.c_str(), O_RDWR | O_CREAT | O_EXCL | kRecordOpen,
                           LockFileMode(s.dir_st_)));
      const int err = errno;
      umask(mask);
      made = s.lock_.Valid();
      if (!made && err == EEXIST)
        s.lock_.Reset(openat(s.dir_, lock_name.c_str(), O_RDWR | kRecordOpen));
      else if (!made)
        errno = err;
    }
    if (!s.lock_.Valid()) {
      const int err = errno;
      s.status_ = FileStatus::Os(err == ELOOP ? kRefusedErrno : err);
      s.Note(
          FileFailureLine(tried_to_make ? "cannot make the lock file" : "cannot open the lock file",
                          lock_path, s.status_, err == ELOOP ? "a symbolic link, not used" : ""));
      return s;
    }
    if (fstat(s.lock_.Get(), &s.lock_st_) != 0) {
      s.status_ = FileStatus::Os(errno);
      s.Note(FileFailureLine("cannot lock", lock_path, s.status_));
      s.lock_.Reset();
      return s;
    }
    // A lock file removed just after it was opened is opened anew.
    if (S_ISREG(s.lock_st_.st_mode) && s.lock_st_.st_nlink == 0 && Now() < give_up) {
      s.lock_.Reset();
      continue;
    }
    break;
  }
  if (!S_ISREG(s.lock_st_.st_mode) || s.lock_st_.st_nlink != 1) {
    const bool second_name = S_ISREG(s.lock_st_.st_mode) && s.lock_st_.st_nlink > 1;
    s.status_ = FileStatus::Os(kRefusedErrno);
    s.Note(FileFailureLine("cannot lock", lock_path, s.status_,
                           second_name ? "a file with a second name (a hard link), not used"
                                       : "no regular file, not used"));
    s.lock_.Reset();
    return s;
  }
  if (made) {
    // Root's lock file is given the directory's owner; anyone's, the
    // directory's group, where the directory does not give it by itself.
    const bool root = geteuid() == 0;
    if (s.lock_st_.st_gid != s.dir_st_.st_gid || (root && s.lock_st_.st_uid != s.dir_st_.st_uid))
      (void)!fchown(s.lock_.Get(), root ? s.dir_st_.st_uid : static_cast<uid_t>(-1),
                    s.dir_st_.st_gid);
  }
  s.lock_path_ = lock_path;
  if (FileStatus locked = WaitForLock(s.lock_.Get(), wait); locked.Failed()) {
    s.lock_.Reset();
    s.status_ = locked;
    s.Note(FileFailureLine(locked.Errno() == kLockTimeoutErrno ? "gave up waiting for the lock"
                                                               : "cannot lock",
                           lock_path, locked));
    return s;
  }

  // Under the lock: the record as it is now, by the name found before. A
  // save that reads it opens it; one that only replaces it needs its status
  // alone, and whether this user may write it, as a DOS rewrite would ask.
  s.status_ = {};
  if (read) {
    s.file_.Reset(openat(s.dir_, s.name_.c_str(), O_RDWR | kRecordOpen));
    if (s.file_.Valid() && fstat(s.file_.Get(), &s.st_) != 0) {
      s.status_ = FileStatus::Os(errno);
      s.NoteFailure("cannot open", s.status_);
    } else if (s.file_.Valid() && !S_ISREG(s.st_.st_mode)) {
      s.status_ = FileStatus::Os(kRefusedErrno);
      s.NoteFailure("cannot open", s.status_, "no regular file, not used");
    } else if (!s.file_.Valid() && errno == ELOOP) {
      s.status_ = FileStatus::Os(kRefusedErrno);
      s.NoteFailure("cannot open", s.status_, "became a symbolic link, not followed");
    } else if (!s.file_.Valid() && errno != ENOENT) {
      s.status_ = FileStatus::Os(errno);
      s.NoteFailure("cannot open", s.status_);
    }
    s.exists_ = s.status_.Ok() && s.file_.Valid();
  } else if (fstatat(s.dir_, s.name_.c_str(), &s.st_, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(s.st_.st_mode)) {
      s.status_ = FileStatus::Os(kRefusedErrno);
      s.NoteFailure("cannot open", s.status_, "became a symbolic link, not followed");
    } else if (!S_ISREG(s.st_.st_mode)) {
      s.status_ = FileStatus::Os(kRefusedErrno);
      s.NoteFailure("cannot open", s.status_, "no regular file, not used");
    } else if (!MayWrite(s.st_)) {
      s.status_ = FileStatus::Os(EACCES);
      s.NoteFailure("cannot open", s.status_);
    }
    s.exists_ = s.status_.Ok();
  } else if (errno != ENOENT) {
    s.status_ = FileStatus::Os(errno);
    s.NoteFailure("cannot open", s.status_);
  }
  if (s.status_.Failed())
    s.file_.Reset();
  return s;
}

std::vector<std::string> RecordSave::Release() {
  file_.Reset();
  lock_.Reset(); // closing the lock file's only descriptor lets the lock go
  return std::exchange(log_, {});
}

RecordSave::~RecordSave() {
  for (const std::string &line : Release())
    SystemLog(line);
}

void RecordSave::NoteFailure(const char *what, FileStatus st, const char *refusal) {
  const std::string reason = refusal == nullptr ? FailureReason(st) : std::string(refusal);
  Note(std::string(what) + " " + Path() + ": " + reason);
}

FileStatus RecordSave::Read(std::uint8_t *rec, std::size_t size) {
  if (status_.Failed() || !file_.Valid())
    return status_.Failed() ? status_ : FileStatus::Os(ENOENT);
  const FileStatus st = ReadRecordAt(file_.Get(), rec, size);
  if (st.IsPastEnd())
    Note("cannot read " + Path() + ": shorter than its " + std::to_string(size) +
         " bytes, left as it is");
  else if (st.Failed())
    NoteFailure("cannot read", st);
  return st;
}

FileStatus ReadRecordAt(int fd, std::uint8_t *rec, std::size_t size, std::size_t *got) {
  std::size_t have = 0;
  FileStatus st;
  while (have < size) {
    ssize_t n = pread(fd, rec + have, size - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      st = FileStatus::Os(errno);
      break;
    }
    if (n == 0) {
      st = FileStatus::PastEnd();
      break;
    }
    have += static_cast<std::size_t>(n);
  }
  if (got != nullptr)
    *got = have;
  return st;
}

FileStatus RecordSave::Replace(const std::uint8_t *rec, std::size_t size) {
  if (status_.Failed())
    return status_;
  // The old record is closed first: a file system that must keep an open
  // file alive (NFS, FUSE) would turn the rename into two, with a moment
  // between them in which no record is there.
  file_.Reset();
  SignalHold hold;
  const std::string tmp = SaveFileName(name_);
  const int dir = dir_;
  // The new file gets its permission bits as it is made (the umask is set
  // aside for that one call), and the old file's owner and group after, only
  // where it would not have them by itself; it is empty until then.
  mode_t mode;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  if (Exists()) {
    mode = KeptMode(st_.st_mode);
    uid = st_.st_uid;
    gid = st_.st_gid;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
    // A first record made by root is the board's: it takes the directory's
    // owner and group, and the group (or everyone) may read and write it
    // where the directory lets them make files, whatever root's umask.
    if (geteuid() == 0) {
      uid = dir_st_.st_uid;
      gid = dir_st_.st_gid;
      mode |= LockFileMode(dir_st_);
    }
  }
  // The owner and group are given only where the new file would not have
  // them by itself: it is this user's, of the directory's group where the
  // directory is set-group-ID, else of this user's group; only root gives a
  // file away.
  const gid_t own_gid = (dir_st_.st_mode & S_ISGID) != 0 ? dir_st_.st_gid : getegid();
  if (geteuid() != 0 || uid == geteuid())
    uid = static_cast<uid_t>(-1);
  if (gid == own_gid)
    gid = static_cast<gid_t>(-1);
  UniqueFd fd(MakeNewFile(dir, tmp.c_str(), mode, uid, gid));
  if (!fd.Valid() && errno == EEXIST) { // what a killed save left
    unlinkat(dir, tmp.c_str(), 0);
    fd.Reset(MakeNewFile(dir, tmp.c_str(), mode, uid, gid));
  }
  if (!fd.Valid()) {
    FileStatus failed = FileStatus::Os(errno);
    // What stands at the new file's name and cannot be removed is named, so
    // the sysop knows what to clear away.
    struct stat in_way;
    if (failed.Errno() == EEXIST && fstatat(dir, tmp.c_str(), &in_way, AT_SYMLINK_NOFOLLOW) == 0)
      Note("cannot create a new file for " + Path() + ": " + FailureReason(failed) + " (" +
           JoinPath(dir_path_, tmp) +
           (S_ISDIR(in_way.st_mode) ? " is a directory)" : " is another user's)"));
    else
      NoteFailure("cannot create a new file for", failed);
    return failed;
  }
  struct stat made {};
  FileStatus st;
  if (fstat(fd.Get(), &made) != 0)
    st = FileStatus::Os(errno);
  if (st.Ok())
    st = FillNewFile(fd, rec, size);
  if (st.Failed()) {
    NoteFailure("cannot write the new", st);
    unlinkat(dir, tmp.c_str(), 0);
    return st;
  }
  // The lock must still be the one its name gives, by the directory's path,
  // and the new file the one made here: a lock file removed or replaced
  // meanwhile, or a directory moved or replaced under the call, means
  // another program may be saving beside this one (and may have taken the
  // new file's name), and the save starts again.
  struct stat now, tmp_now;
  const bool tmp_ours = fstatat(dir, tmp.c_str(), &tmp_now, AT_SYMLINK_NOFOLLOW) == 0 &&
                        tmp_now.st_dev == made.st_dev && tmp_now.st_ino == made.st_ino;
  if (!tmp_ours || fstatat(AT_FDCWD, lock_path_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_dev != lock_st_.st_dev || now.st_ino != lock_st_.st_ino) {
    if (tmp_ours)
      unlinkat(dir, tmp.c_str(), 0);
    moved_ = true;
    return FileStatus::Os(ESTALE);
  }
  if (FileStatus renamed = RenameNewFile(dir, tmp.c_str(), name_.c_str()); renamed.Failed()) {
    Note("cannot rename " + JoinPath(dir_path_, tmp) + " to " + Path() + ": " +
         FailureReason(renamed));
    unlinkat(dir, tmp.c_str(), 0);
    return renamed;
  }
  return {};
}
