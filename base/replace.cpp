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
// door holds its hang-ups off over the whole save itself, see SaveGuard).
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

// The dot keeps the temporary file from ever looking like the record file.
std::string TempPrefix(const std::string &name) { return "." + name + "."; }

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

// Whether entry is a temporary file of a replace of the file called name: the
// prefix (the name in any case, a temporary of a save that spelled it
// otherwise counts too) and six letters or digits.
bool IsTempOf(std::string_view entry, const std::string &name) {
  const std::string prefix = TempPrefix(name);
  if (entry.size() != prefix.size() + kTempSuffix ||
      !SameIgnoringCase(entry.substr(0, prefix.size()), prefix))
    return false;
  for (char c : entry.substr(prefix.size()))
    if (c == '\0' || std::strchr(kTempChars, c) == nullptr)
      return false;
  return true;
}

} // namespace

FileReplace::~FileReplace() { Discard(); }

FileReplace::FileReplace(FileReplace &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), dir_(std::exchange(other.dir_, -1)),
      synced_(other.synced_), given_dir_(other.given_dir_), name_(std::move(other.name_)),
      target_(std::move(other.target_)), tmp_name_(std::move(other.tmp_name_)),
      tmp_(std::move(other.tmp_)) {
  other.tmp_name_.clear();
  other.tmp_.clear();
}

FileReplace &FileReplace::operator=(FileReplace &&other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    dir_ = std::exchange(other.dir_, -1);
    synced_ = other.synced_;
    given_dir_ = other.given_dir_;
    name_ = std::move(other.name_);
    target_ = std::move(other.target_);
    tmp_name_ = std::move(other.tmp_name_);
    tmp_ = std::move(other.tmp_);
    other.tmp_name_.clear();
    other.tmp_.clear();
  }
  return *this;
}

namespace {

// Opens the existing entry name of dir for writing, as the probe of a
// replace: nothing but a regular file is kept open by the callers, no link is
// followed and no FIFO waits for a reader. -1 with errno when it cannot be.
int Probe(int dir, const char *name) {
  return openat(dir, name, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
}

} // namespace

FileStatus FileReplace::Begin(const std::string &path) {
  Discard();
  SignalHold hold;
  FileEntry e;
  FileStatus found = FindEntry(path, e);
  const std::string where = e.Name().empty() ? path : e.Path();
  if (found.Failed()) {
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
    int probe = Probe(e.Dir(), e.Name().c_str());
    FileStatus refused;
    std::string why;
    if (probe < 0) {
      refused = FileStatus::Os(errno == ELOOP ? kRefusedErrno : errno);
      if (errno == ELOOP)
        why = "became a symbolic link, not followed";
    } else if (fstat(probe, &st) != 0) {
      refused = FileStatus::Os(errno);
    } else if (!S_ISREG(st.st_mode)) {
      refused = FileStatus::Os(kRefusedErrno);
      why = "changed into no regular file, not used";
    }
    if (probe >= 0)
      close(probe);
    if (refused.Failed()) {
      LogFileFailure("cannot replace", where, refused, why);
      return refused;
    }
  }
  const int dir = dup(e.Dir());
  if (dir < 0) {
    FileStatus failed = FileStatus::Os(errno);
    LogFileFailure("cannot create a new file for", where, failed);
    return failed;
  }
  return MakeTemp(dir, e.Name(), e.DirPath(), where, existed, st);
}

FileStatus FileReplace::BeginIn(int dir, const std::string &path) {
  Discard();
  const std::string name = BaseName(path);
  if (dir < 0 || name.empty() || name == "." || name == "..")
    return Begin(path);
  SignalHold hold;
  // The probe first, through the directory: a regular file that opens for
  // writing needs no look before it, and a missing one is made anew. A link,
  // a file this user may not write, anything else goes the long way, which
  // follows a link by the owner rule and says why it refuses.
  struct stat st {};
  bool existed = false;
  if (int probe = Probe(dir, name.c_str()); probe >= 0) {
    const bool regular = fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
    close(probe);
    if (!regular)
      return Begin(path);
    existed = true;
  } else if (errno != ENOENT) {
    return Begin(path);
  }
  // The path for the log as Begin names it: "rec", not "./rec".
  const std::string dir_path = DirName(path);
  const std::string where = JoinPath(dir_path, name);
  const int own = fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    FileStatus failed = FileStatus::Os(errno);
    LogFileFailure("cannot create a new file for", where, failed);
    return failed;
  }
  FileStatus made = MakeTemp(own, name, dir_path, where, existed, st);
  given_dir_ = made.Ok();
  return made;
}

FileStatus FileReplace::MakeTemp(int dir, const std::string &name, const std::string &dir_path,
                                 const std::string &where, bool existed, const struct stat &st) {
  mode_t mode;
  if (existed) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  int fd = -1;
  std::string tmp_name;
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    tmp_name = TempPrefix(name) + RandomSuffix();
    fd = openat(dir, tmp_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0) {
    FileStatus failed = FileStatus::Os(errno);
    close(dir);
    LogFileFailure("cannot create a new file for", where, failed);
    return failed;
  }
  fd_ = fd;
  dir_ = dir;
  synced_ = false;
  given_dir_ = false;
  name_ = name;
  target_ = where;
  tmp_name_ = tmp_name;
  tmp_ = dir_path == "." ? tmp_name : dir_path + "/" + tmp_name;
  // The owner first: a change of owner may clear the mode's set-id bits.
  if (existed && fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, -1, st.st_gid) != 0) {
    // Only root may give a file away, and only a member may give it the
    // group; otherwise the new file is this user's own.
  }
  if (fchmod(fd, mode) != 0) {
    FileStatus failed = FileStatus::Os(errno);
    LogFileFailure("cannot set the mode of the new file for", where, failed);
    Discard();
    return failed;
  }
  return {};
}

void FileReplace::SweepLeftovers(const std::vector<std::string> *entries) {
  if (fd_ < 0 || dir_ < 0)
    return;
  std::vector<std::string> read;
  if (entries == nullptr || !given_dir_) {
    int d = openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0)
      return;
    const bool ok = ReadDirNames(d, read);
    close(d);
    if (!ok)
      return;
    entries = &read;
  }
  for (const std::string &entry : *entries) {
    if (!IsTempOf(entry, name_) || tmp_name_ == entry)
      continue;
    // Only a regular file; a link or anything else of that name stays.
    struct stat st;
    if (fstatat(dir_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      unlinkat(dir_, entry.c_str(), 0);
  }
}

FileStatus FileReplace::Write(const std::uint8_t *bytes, std::size_t n) {
  if (fd_ < 0)
    return FileStatus::Os(EBADF);
  SignalHold hold;
  FileStatus st = WriteAll(fd_, bytes, n);
  if (st.Ok() && fsync(fd_) != 0)
    st = FileStatus::Os(errno);
  if (st.Failed()) {
    LogFileFailure("cannot write the new", target_, st);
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
  if (e != 0) {
    LogFileFailure("cannot write the new", target_, FileStatus::Os(e));
  } else if (renameat(dir_, tmp_name_.c_str(), dir_, name_.c_str()) != 0) {
    e = errno;
    LogFileFailure(("cannot rename " + tmp_ + " to").c_str(), target_, FileStatus::Os(e));
  }
  if (e != 0) {
    Discard();
    return FileStatus::Os(e);
  }
  tmp_name_.clear();
  tmp_.clear();
  // Make the rename itself durable, as far as the file system lets: the new
  // file is in place already, so a failure here changes nothing for the caller.
  fsync(dir_);
  Close();
  return {};
}

void FileReplace::Discard() {
  if (fd_ < 0 && dir_ < 0 && tmp_name_.empty())
    return;
  SignalHold hold;
  if (fd_ >= 0)
    close(std::exchange(fd_, -1));
  if (!tmp_name_.empty() && dir_ >= 0)
    unlinkat(dir_, tmp_name_.c_str(), 0);
  tmp_name_.clear();
  tmp_.clear();
  Close();
}

void FileReplace::Close() {
  if (fd_ >= 0)
    close(std::exchange(fd_, -1));
  if (dir_ >= 0)
    close(std::exchange(dir_, -1));
}
