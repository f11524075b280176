// The replace is the same for the door and the installer. Where the two once
// differed, the stricter rule holds: an existing file is tried with a real
// open for writing (not access(), which asks for the real user and not the
// effective one, and is always true for root), the old owner and group are
// kept, the temporary file is never inherited by a child (O_CLOEXEC), and
// signals are held off with the signal mask. The file's directory is looked
// up once (FindEntry) and held open: the temporary file is made, renamed and
// removed through it, so the new file lands where the check was made.
#include "base/replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/map_path.h"
#include "base/open_file.h"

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
// door holds its hang-ups off over the whole save itself).
SignalHold::SignalHold() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP})
    sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

SignalHold::~SignalHold() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

namespace {

constexpr char kTempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTempSuffix = 6; // ".NAME.XXXXXX", as mkstemp names them

std::string RandomSuffix() {
  unsigned char bytes[kTempSuffix];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned long x = static_cast<unsigned long>(ts.tv_nsec) ^
                      (static_cast<unsigned long>(getpid()) << 16) ^
                      static_cast<unsigned long>(ts.tv_sec);
    for (unsigned char &b : bytes) {
      x = x * 6364136223846793005UL + 1442695040888963407UL;
      b = static_cast<unsigned char>(x >> 33);
    }
  }
  std::string s;
  for (unsigned char b : bytes)
    s += kTempChars[b % (sizeof kTempChars - 1)];
  return s;
}

// Opens the existing entry name of dir for writing, as the probe of a
// replace: nothing but a regular file is kept open by the callers, no link is
// followed and no FIFO waits for a reader. -1 with errno when it cannot be.
int Probe(int dir, const char *name) {
  return openat(dir, name, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
}

} // namespace

int MakeNewFile(int dir, const char *name, mode_t mode, uid_t uid, gid_t gid) {
  const mode_t mask = umask(0);
  const int fd =
      openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
  const int err = errno;
  umask(mask);
  if (fd < 0) {
    errno = err;
    return -1;
  }
  // Only root may give a file away, and only a member may give it the group;
  // otherwise the new file is this user's own. A change of owner may clear
  // set-id bits, which a replace never hands on anyway.
  if ((uid != static_cast<uid_t>(-1) || gid != static_cast<gid_t>(-1)) &&
      fchown(fd, uid, gid) != 0 && uid != static_cast<uid_t>(-1) && gid != static_cast<gid_t>(-1))
    (void)!fchown(fd, static_cast<uid_t>(-1), gid);
  return fd;
}

FileStatus FillNewFile(UniqueFd &fd, const std::uint8_t *bytes, std::size_t n) {
  FileStatus st = WriteAll(fd.Get(), bytes, n);
  if (st.Ok() && fsync(fd.Get()) != 0)
    st = FileStatus::Os(errno);
  if (FileStatus closed = fd.Close(); st.Ok())
    st = closed;
  return st;
}

FileStatus RenameNewFile(int dir, const char *from, const char *to) {
  if (renameat(dir, from, dir, to) != 0)
    return FileStatus::Os(errno);
  fsync(dir);
  return {};
}

FileStatus FileReplace::Begin(const std::string &path) {
  Discard();
  SignalHold hold;
  FileEntry e = FindEntry(path);
  const std::string where = e.Name().empty() ? path : e.Path();
  if (FileStatus found = e.Status(); found.Failed()) {
    LogFileFailure("cannot replace", where, found, e.Refusal());
    return found;
  }
  struct stat st = e.Stat();
  const bool existed = e.Exists();
  if (existed) {
    // Writing anew truncates the old file in place on DOS, which a read-only
    // file refuses; the replace must refuse it too, not rename over it. The
    // probe opens nothing but the regular file that was checked: no link is
    // followed and no FIFO waits for a writer.
    UniqueFd probe(Probe(e.Dir(), e.Name().c_str()));
    FileStatus refused;
    std::string why;
    if (!probe.Valid()) {
      refused = FileStatus::Os(errno == ELOOP ? kRefusedErrno : errno);
      if (errno == ELOOP)
        why = "became a symbolic link, not followed";
    } else if (fstat(probe.Get(), &st) != 0) {
      refused = FileStatus::Os(errno);
    } else if (!S_ISREG(st.st_mode)) {
      refused = FileStatus::Os(kRefusedErrno);
      why = "changed into no regular file, not used";
    }
    if (refused.Failed()) {
      LogFileFailure("cannot replace", where, refused, why);
      return refused;
    }
  }
  mode_t mode;
  if (existed) {
    mode = KeptMode(st.st_mode);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  UniqueFd fd;
  std::string tmp_name;
  for (int tries = 0; tries < 100 && !fd.Valid(); ++tries) {
    tmp_name = "." + e.Name() + "." + RandomSuffix();
    fd.Reset(MakeNewFile(e.Dir(), tmp_name.c_str(), mode,
                         existed ? st.st_uid : static_cast<uid_t>(-1),
                         existed ? st.st_gid : static_cast<gid_t>(-1)));
    if (!fd.Valid() && errno != EEXIST)
      break;
  }
  if (!fd.Valid()) {
    FileStatus failed = FileStatus::Os(errno);
    LogFileFailure("cannot create a new file for", where, failed);
    return failed;
  }
  fd_ = std::move(fd);
  synced_ = false;
  name_ = e.Name();
  target_ = where;
  tmp_name_ = tmp_name;
  tmp_ = JoinPath(e.DirPath(), tmp_name);
  dir_ = FileEntry::TakeDir(std::move(e));
  return {};
}

FileStatus FileReplace::Write(const std::uint8_t *bytes, std::size_t n) {
  if (!fd_.Valid())
    return FileStatus::Os(EBADF);
  SignalHold hold;
  // Written, flushed and closed at once, so a full disk shows here.
  if (FileStatus st = FillNewFile(fd_, bytes, n); st.Failed()) {
    LogFileFailure("cannot write the new", target_, st);
    Discard();
    return st;
  }
  synced_ = true;
  return {};
}

FileStatus FileReplace::Commit() {
  if (!synced_)
    return FileStatus::Os(EBADF);
  SignalHold hold;
  if (FileStatus st = RenameNewFile(dir_.Get(), tmp_name_.c_str(), name_.c_str()); st.Failed()) {
    LogFileFailure(("cannot rename " + tmp_ + " to").c_str(), target_, st);
    Discard();
    return st;
  }
  tmp_name_.clear();
  tmp_.clear();
  synced_ = false;
  dir_.Reset();
  return {};
}

void FileReplace::Discard() {
  if (!fd_.Valid() && !dir_.Valid() && tmp_name_.empty())
    return;
  SignalHold hold;
  synced_ = false;
  fd_.Reset();
  if (!tmp_name_.empty() && dir_.Valid())
    unlinkat(dir_.Get(), tmp_name_.c_str(), 0);
  tmp_name_.clear();
  tmp_.clear();
  dir_.Reset();
}
