// The replace is the same for the door and the installer. Where the two once
// differed, the stricter rule holds: an existing file is tried with a real
// open for writing (not access(), which asks for the real user and not the
// effective one), the old owner and group are kept, the temporary file is
// never inherited by a child (O_CLOEXEC), and signals are held off with the
// signal mask.
#include "base/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/map_path.h"

FileStatus WriteAll(int fd, const void *bytes, std::size_t n) {
  const char *p = static_cast<const char *>(bytes);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      return FileStatus::Os(errno);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// The mask, not a flag that a handler reads: it holds off every signal
// whatever its handler, the default action of SIGINT or SIGTSTP included, and
// it needs no state shared with a handler, so neither program has to keep one
// for this. The steps of FileReplace hold it only while they run, never in
// between: the door writes to the caller between the steps, and a hang-up
// signal must still be able to break a write to a line that has stalled (the
// door holds its hang-ups off over the whole save itself, see SaveGuard).
SignalHold::SignalHold() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP})
    sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

SignalHold::~SignalHold() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

FileReplace::~FileReplace() { Discard(); }

FileReplace::FileReplace(FileReplace &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), synced_(other.synced_), target_(std::move(other.target_)),
      tmp_(std::move(other.tmp_)) {
  other.tmp_.clear();
}

FileReplace &FileReplace::operator=(FileReplace &&other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    synced_ = other.synced_;
    target_ = std::move(other.target_);
    tmp_ = std::move(other.tmp_);
    other.tmp_.clear();
  }
  return *this;
}

FileStatus FileReplace::Begin(const std::string &path) {
  Discard();
  SignalHold hold;
  if (path.empty())
    return FileStatus::Os(ENOENT);
  std::string target = path;
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char *real = realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const bool existed = stat(target.c_str(), &st) == 0;
  if (existed) {
    if (S_ISDIR(st.st_mode))
      return FileStatus::Os(EISDIR);
    // A FIFO or a device is not a record file; it is neither opened nor
    // replaced.
    if (!S_ISREG(st.st_mode))
      return FileStatus::Os(EINVAL);
    // Writing anew truncates the old file in place on DOS, which a read-only
    // file refuses; the replace must refuse it too, not rename over it.
    int probe = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (probe < 0)
      return FileStatus::Os(errno);
    close(probe);
  }
  const std::size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty())
    return FileStatus::Os(EISDIR);
  const std::string dir = DirName(target);

  mode_t mode;
  if (existed) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // The dot keeps the temporary file from ever looking like the record file.
  std::string tmpl =
      (slash == std::string::npos ? std::string() : dir + "/") + "." + base + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return FileStatus::Os(errno);
  fd_ = fd;
  synced_ = false;
  target_ = target;
  tmp_ = name.data();
  // The owner first: a change of owner may clear the mode's set-id bits.
  if (existed && fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, -1, st.st_gid) != 0) {
    // Only root may give a file away, and only a member may give it the
    // group; otherwise the new file is this user's own.
  }
  if (fchmod(fd, mode) != 0) {
    int e = errno;
    Discard();
    return FileStatus::Os(e);
  }
  return {};
}

FileStatus FileReplace::Write(const std::uint8_t *bytes, std::size_t n) {
  if (fd_ < 0)
    return FileStatus::Os(EBADF);
  SignalHold hold;
  FileStatus st = WriteAll(fd_, bytes, n);
  if (st.Ok() && fsync(fd_) != 0)
    st = FileStatus::Os(errno);
  if (st.Failed()) {
    Discard();
    return st;
  }
  synced_ = true;
  return {};
}

FileStatus FileReplace::Commit() {
  if (fd_ < 0)
    return FileStatus::Os(EBADF);
  SignalHold hold;
  int e = 0;
  if (!synced_ && fsync(fd_) != 0)
    e = errno;
  if (close(std::exchange(fd_, -1)) != 0 && e == 0)
    e = errno;
  if (e == 0 && rename(tmp_.c_str(), target_.c_str()) != 0)
    e = errno;
  if (e != 0) {
    Discard();
    return FileStatus::Os(e);
  }
  tmp_.clear();
  // Make the rename itself durable, as far as the file system lets: the new
  // file is in place already, so a failure here changes nothing for the caller.
  int dfd = open(DirName(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return {};
}

void FileReplace::Discard() {
  if (fd_ < 0 && tmp_.empty())
    return;
  SignalHold hold;
  if (fd_ >= 0)
    close(std::exchange(fd_, -1));
  if (!tmp_.empty())
    unlink(tmp_.c_str());
  tmp_.clear();
}
