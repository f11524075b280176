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

FileEntry::~FileEntry() {
  if (dir_ >= 0)
    close(dir_);
}

FileEntry::FileEntry(FileEntry &&other) noexcept
    : dir_(std::exchange(other.dir_, -1)), dir_path_(std::move(other.dir_path_)),
      name_(std::move(other.name_)), exists_(other.exists_), st_(other.st_),
      refusal_(std::move(other.refusal_)) {}

FileEntry &FileEntry::operator=(FileEntry &&other) noexcept {
  if (this != &other) {
    if (dir_ >= 0)
      close(dir_);
    dir_ = std::exchange(other.dir_, -1);
    dir_path_ = std::move(other.dir_path_);
    name_ = std::move(other.name_);
    exists_ = other.exists_;
    st_ = other.st_;
    refusal_ = std::move(other.refusal_);
  }
  return *this;
}

std::string FileEntry::Path() const { return JoinPath(dir_path_, name_); }

FileStatus FindEntry(const std::string &path, FileEntry &e) {
  e = FileEntry{};
  if (path.empty())
    return FileStatus::Os(ENOENT);
  e.dir_path_ = DirName(path);
  e.name_ = BaseName(path);
  e.dir_ = open(e.dir_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (e.dir_ < 0)
    return FileStatus::Os(errno);
  for (int links = 0;; ++links) {
    if (e.name_.empty() || e.name_ == "." || e.name_ == "..")
      return FileStatus::Os(EISDIR);
    if (fstatat(e.dir_, e.name_.c_str(), &e.st_, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT)
        return {}; // found as missing
      return FileStatus::Os(errno);
    }
    if (!S_ISLNK(e.st_.st_mode))
      break;
    // Linux's protected_symlinks without its clause for the directory's
    // owner: a board user who owns a node directory must not steer a sysop
    // who runs the installer as root.
    if (e.st_.st_uid != geteuid() && e.st_.st_uid != 0) {
      e.exists_ = true;
      e.refusal_ = "a symbolic link of user " + std::to_string(e.st_.st_uid) + ", not followed";
      return FileStatus::Os(kRefusedErrno);
    }
    if (links == kMaxLinks)
      return FileStatus::Os(ELOOP);
    std::vector<char> buf(static_cast<std::size_t>(e.st_.st_size > 0 ? e.st_.st_size : 255) + 2);
    ssize_t n = readlinkat(e.dir_, e.name_.c_str(), buf.data(), buf.size());
    if (n < 0)
      return FileStatus::Os(errno);
    if (static_cast<std::size_t>(n) >= buf.size())
      return FileStatus::Os(ENAMETOOLONG); // it grew while it was read
    const std::string target(buf.data(), static_cast<std::size_t>(n));
    if (target.empty())
      return FileStatus::Os(ENOENT);
    const std::string target_dir = DirName(target);
    const bool absolute = target.front() == '/';
    int next = openat(absolute ? AT_FDCWD : e.dir_, target_dir.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0)
      return FileStatus::Os(errno);
    close(std::exchange(e.dir_, next));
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
}

void LogFileFailure(const char *what, const std::string &path, FileStatus st,
                    const std::string &refusal) {
  if (!refusal.empty())
    SystemLog(std::string(what) + " " + path + ": " + refusal);
  else
    SystemLogFile(what, path, st.Errno());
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

} // namespace

int OpenIfRegular(const std::string &path, OpenFor how, int &fd, OpenedFile *info) {
  fd = -1;
  if (path.empty())
    return ENOENT;
  OpenedFile got;
  int h = OpenAs(AT_FDCWD, path.c_str(), how, got.ReadWrite);
  if (h < 0)
    return errno;
  int err = 0;
  if (fstat(h, &got.Status) != 0)
    err = errno;
  else if (S_ISDIR(got.Status.st_mode))
    err = EISDIR;
  else if (!S_ISREG(got.Status.st_mode))
    err = kRefusedErrno;
  if (err != 0) {
    close(h);
    return err;
  }
  fd = h;
  if (info != nullptr)
    *info = got;
  return 0;
}

FileStatus OpenNamedFile(const std::string &path, OpenFor how, int &fd, IfMissing missing,
                         std::string *refused, OpenedFile *info) {
  if (refused != nullptr)
    refused->clear();
  // A regular file at the path itself, no link at its end, is what nearly
  // every open finds: it is taken at once. Anything else is looked up the long
  // way, which follows a link only by the owner rule and says why it refuses.
  if (OpenIfRegular(path, how, fd, info) == 0)
    return {};
  return OpenLookedUp(path, how, fd, missing, refused, info);
}

FileStatus OpenLookedUp(const std::string &path, OpenFor how, int &fd, IfMissing missing,
                        std::string *refused, OpenedFile *info) {
  fd = -1;
  if (refused != nullptr)
    refused->clear();
  FileEntry e;
  FileStatus st = FindEntry(path, e);
  if (st.Ok() && !e.Exists())
    st = FileStatus::Os(ENOENT);
  std::string refusal = e.Refusal();
  if (st.Ok()) {
    OpenedFile got;
    int h = OpenAs(e.Dir(), e.Name().c_str(), how, got.ReadWrite);
    if (h < 0) {
      st = FileStatus::Os(errno);
      if (errno == ELOOP) { // a link took the file's place after the check
        refusal = "became a symbolic link, not followed";
        st = FileStatus::Os(kRefusedErrno);
      }
    } else if (fstat(h, &got.Status) != 0) {
      st = FileStatus::Os(errno);
    } else if (!S_ISREG(got.Status.st_mode)) {
      if (S_ISDIR(got.Status.st_mode)) {
        st = FileStatus::Os(EISDIR);
      } else {
        refusal = NotRegular(got.Status.st_mode);
        st = FileStatus::Os(kRefusedErrno);
      }
    }
    if (st.Ok()) {
      fd = h;
      if (info != nullptr)
        *info = got;
      return {};
    }
    if (h >= 0)
      close(h);
  }
  if (!(missing == IfMissing::Quiet && st.Errno() == ENOENT))
    LogFileFailure("cannot open", e.Name().empty() ? path : e.Path(), st, refusal);
  if (refused != nullptr)
    *refused = refusal;
  return st;
}
