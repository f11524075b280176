// A file given by name is first opened as named, O_NOFOLLOW: a regular file
// there is what nearly every open finds, and the kernel follows no link at
// the last component. Anything else is looked up by this program, not by the
// kernel's path walk: each link there is read with readlinkat and judged by
// its owner before it is followed, the directory that holds the final entry
// stays open, and the open, the replace and the sweep of old temporaries all
// go through that directory with O_NOFOLLOW, so the entry that was checked is
// the one used. Components before the last are the sysop's directories and
// are walked as the kernel walks them.
#include "base/open_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/map_path.h"
#include "base/system_log.h"

namespace {

// More links in a row than this is a loop, as the kernel counts.
constexpr int kMaxLinks = 40;

const char *KindOf(mode_t mode) {
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISSOCK(mode))
    return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  return "no regular file";
}

std::string NotRegular(mode_t mode) { return std::string(KindOf(mode)) + ", not a regular file"; }

} // namespace

std::string FileEntry::Path() const { return JoinPath(dir_path_, name_); }

bool LinkMayBeFollowed(uid_t link_uid, const struct stat &dir) {
  if (link_uid != geteuid() && link_uid != 0)
    return false;
  // In a sticky directory of the link's owner nobody else may rename a link
  // into its place.
  if ((dir.st_mode & S_ISVTX) != 0 && dir.st_uid == link_uid)
    return true;
  if ((dir.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return false;
  return (dir.st_mode & S_IWUSR) == 0 || dir.st_uid == link_uid || dir.st_uid == 0;
}

FileEntry FindEntry(const std::string &path) {
  if (path.empty() || HoldsNul(path)) {
    FileEntry e;
    e.status_ = FileStatus::Os(ENOENT);
    return e;
  }
  const std::string dir_path = DirName(path);
  UniqueFd dir(open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) {
    FileEntry e;
    e.status_ = FileStatus::Os(errno);
    e.dir_path_ = dir_path;
    e.name_ = BaseName(path);
    return e;
  }
  FileEntry e = FindEntryAt(dir.Get(), dir_path, BaseName(path));
  if (!e.dir_.Valid())
    e.dir_ = std::move(dir); // still the directory opened here
  e.borrowed_ = -1;
  return e;
}

FileEntry FindEntryAt(int dir, const std::string &dir_path, const std::string &name) {
  FileEntry e;
  e.status_ = [&]() -> FileStatus {
    e.dir_path_ = dir_path;
    e.name_ = name;
    e.borrowed_ = dir;
    if (HoldsNul(dir_path) || HoldsNul(name))
      return FileStatus::Os(ENOENT);
    for (int links = 0;; ++links) {
      if (e.name_.empty() || e.name_ == "." || e.name_ == "..")
        return FileStatus::Os(EISDIR);
      if (fstatat(e.Dir(), e.name_.c_str(), &e.st_, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? FileStatus() : FileStatus::Os(errno); // ENOENT: found as missing
      if (!S_ISLNK(e.st_.st_mode))
        break;
      struct stat dir_st;
      if (fstat(e.Dir(), &dir_st) != 0)
        return FileStatus::Os(errno);
      if (!LinkMayBeFollowed(e.st_.st_uid, dir_st)) {
        e.exists_ = true;
        const bool owner_ok = e.st_.st_uid == geteuid() || e.st_.st_uid == 0;
        e.refusal_ = "a symbolic link of user " + std::to_string(e.st_.st_uid) +
                     (owner_ok ? " in a directory others may write" : "") + ", not followed";
        return FileStatus::Os(kRefusedErrno);
      }
      if (links == kMaxLinks)
        return FileStatus::Os(ELOOP);
      std::vector<char> buf(static_cast<std::size_t>(e.st_.st_size > 0 ? e.st_.st_size : 255) + 2);
      ssize_t n = readlinkat(e.Dir(), e.name_.c_str(), buf.data(), buf.size());
      if (n < 0)
        return FileStatus::Os(errno);
      if (static_cast<std::size_t>(n) >= buf.size())
        return FileStatus::Os(ENAMETOOLONG); // it grew while it was read
      const std::string target(buf.data(), static_cast<std::size_t>(n));
      if (target.empty())
        return FileStatus::Os(ENOENT);
      const std::string target_dir = DirName(target);
      const bool absolute = target.front() == '/';
      int next = openat(absolute ? AT_FDCWD : e.Dir(), target_dir.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (next < 0)
        return FileStatus::Os(errno);
      e.dir_.Reset(next);
      e.dir_path_ = absolute            ? target_dir
                    : target_dir == "." ? e.dir_path_
                                        : JoinPath(e.dir_path_, target_dir);
      e.name_ = BaseName(target);
    }
    e.exists_ = true;
    if (S_ISDIR(e.st_.st_mode))
      return FileStatus::Os(EISDIR);
    if (!S_ISREG(e.st_.st_mode)) {
      e.refusal_ = NotRegular(e.st_.st_mode);
      return FileStatus::Os(kRefusedErrno);
    }
    return {};
  }();
  return e;
}

std::string FileFailureLine(const char *what, const std::string &path, FileStatus st,
                            const std::string &refusal) {
  std::string line = std::string(what) + " " + path + ": ";
  if (!refusal.empty())
    line += refusal;
  else if (st.Errno() != 0)
    line += std::strerror(st.Errno());
  else
    line += st.IsPastEnd() ? FailureReason(st) : std::string("not a usable file");
  return line;
}

void LogFileFailure(const char *what, const std::string &path, FileStatus st,
                    const std::string &refusal) {
  SystemLog(FileFailureLine(what, path, st, refusal));
}

namespace {

// Every open of a file given by name: no FIFO or device holds the open (the
// check after it finds what it is), no link at the last component is
// followed by the kernel, and no terminal becomes the controlling one.
// O_NONBLOCK stays set on the regular file that is kept: reads and writes of
// a regular file do not heed it, and clearing it would cost a system call
// for every file the door opens.
constexpr int kNamedOpen = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

int AccessFlags(OpenFor how) {
  return how == OpenFor::Reading ? O_RDONLY : how == OpenFor::Update ? O_RDWR : O_RDWR | O_APPEND;
}

// Opens name in dir (a path with AT_FDCWD) as the mode says: a log that this
// user may only write is opened for writing alone.
int OpenAs(int dir, const char *name, OpenFor how, bool &read_write) {
  read_write = how != OpenFor::Reading;
  int h = openat(dir, name, AccessFlags(how) | kNamedOpen);
  if (h < 0 && errno == EACCES && how == OpenFor::Append) {
    read_write = false;
    h = openat(dir, name, O_WRONLY | O_APPEND | kNamedOpen);
  }
  return h;
}

// Keeps h in f when it is a regular file; otherwise closes it and says why.
void KeepIfRegular(int h, NamedFile &f) {
  f.Fd.Reset(h);
  if (fstat(h, &f.Stat) != 0)
    f.Status = FileStatus::Os(errno);
  else if (S_ISDIR(f.Stat.st_mode))
    f.Status = FileStatus::Os(EISDIR);
  else if (!S_ISREG(f.Stat.st_mode)) {
    f.Refusal = NotRegular(f.Stat.st_mode);
    f.Status = FileStatus::Os(kRefusedErrno);
  }
  if (f.Status.Failed())
    f.Fd.Reset();
}

} // namespace

NamedFile OpenIfRegular(const std::string &path, OpenFor how) {
  NamedFile f;
  f.Path = path;
  if (path.empty() || HoldsNul(path)) {
    f.Status = FileStatus::Os(ENOENT);
    return f;
  }
  int h = OpenAs(AT_FDCWD, path.c_str(), how, f.ReadWrite);
  if (h < 0) {
    f.Status = FileStatus::Os(errno);
    return f;
  }
  KeepIfRegular(h, f);
  f.Refusal.clear(); // the long way says why, if it is asked
  return f;
}

NamedFile OpenNamedFile(const std::string &path, OpenFor how, IfMissing missing) {
  // A regular file at the path itself, no link at its end, is what nearly
  // every open finds: it is taken at once. Anything else is looked up the long
  // way, which follows a link only by the owner rule and says why it refuses.
  if (NamedFile f = OpenIfRegular(path, how); f.Ok())
    return f;
  return OpenLookedUp(path, how, missing);
}

NamedFile OpenLookedUp(const std::string &path, OpenFor how, IfMissing missing) {
  NamedFile f;
  FileEntry e = FindEntry(path);
  f.Status = e.Status();
  if (f.Status.Ok() && !e.Exists())
    f.Status = FileStatus::Os(ENOENT);
  f.Refusal = e.Refusal();
  f.Path = e.Name().empty() ? path : e.Path();
  if (f.Status.Ok()) {
    int h = OpenAs(e.Dir(), e.Name().c_str(), how, f.ReadWrite);
    if (h < 0) {
      f.Status = FileStatus::Os(errno);
      if (errno == ELOOP) { // a link took the file's place after the check
        f.Refusal = "became a symbolic link, not followed";
        f.Status = FileStatus::Os(kRefusedErrno);
      }
    } else {
      KeepIfRegular(h, f);
    }
    if (f.Ok())
      return f;
  }
  if (!(missing == IfMissing::Quiet && f.Status.Errno() == ENOENT))
    LogFileFailure("cannot open", f.Path, f.Status, f.Refusal);
  return f;
}
