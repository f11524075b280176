// Files on Linux for a door that was written for DOS paths: text files,
// record files replaced atomically, and the directory lock that several nodes
// share. The mapping of the paths and the replace are the base library's.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/map_path.h"
#include "base/open_file.h"
#include "base/system_log.h"
#include "kit/platform.h"

namespace {

// The directories looked up in this run; a directory is looked up only once.
PathCache g_dirs;
// The save under way: its file is looked up once for all its steps.
SaveGuard *g_save = nullptr;

// The path mapped with the environment the platform gives (a test sets it):
// the directories from the cache, the file name looked up for this use, or
// taken from the save under way when it is that save's file.
std::string Mapped(std::string_view dos_path) {
  if (g_save != nullptr)
    if (const std::string *path = g_save->PathFor(dos_path))
      return *path;
  return MapPath(dos_path, GetEnv, g_dirs);
}

// Opens the file that dos_path names; path gets the Linux path it was opened
// at, or the one a failure is about. The spelling is tried first, with the
// directories found so far: a board's paths are mostly spelled as they are,
// and then nothing needs looking up. Otherwise the path is mapped and opened
// the long way, which logs a failure.
FileStatus OpenMapped(std::string_view dos_path, OpenFor how, int &fd, IfMissing missing,
                      std::string &path, OpenedFile *info = nullptr) {
  if (g_save != nullptr) {
    if (const std::string *known = g_save->PathFor(dos_path)) {
      path = *known;
      return OpenNamedFile(path, how, fd, missing, nullptr, info);
    }
  }
  std::string spelled = SpelledPath(dos_path, GetEnv, g_dirs);
  const int err = OpenIfRegular(spelled, how, fd, info);
  if (err == 0) {
    KeepSpelledDirs(dos_path, GetEnv, spelled, g_dirs);
    path = std::move(spelled);
    return {};
  }
  // Something other than a missing name stands at the spelling (a link, a
  // FIFO, a file this user may not open): every component is there as
  // spelled, so the mapping is this path, and it is judged the long way
  // without being opened again.
  if (err != ENOENT) {
    path = std::move(spelled);
    return OpenLookedUp(path, how, fd, missing, nullptr, info);
  }
  path = MapPathNotAt(dos_path, GetEnv, g_dirs, spelled);
  if (path == spelled)
    return OpenLookedUp(path, how, fd, missing, nullptr, info);
  return OpenNamedFile(path, how, fd, missing, nullptr, info);
}

FileStatus CloseFd(int &fd) {
  if (fd < 0)
    return {};
  int rc = close(std::exchange(fd, -1));
  return rc == 0 ? FileStatus() : FileStatus::Os(errno);
}

} // namespace

std::string HostPath(std::string_view dos_path) { return Mapped(dos_path); }

void RunError(FileStatus status, const char *file, int line) {
  RunErrorBecause(status.RunErrorCode(), FailureReason(status), file, line);
}

// ---- text files ----------------------------------------------------------

TextFile::~TextFile() { (void)CloseFd(Fd); }

TextFile::TextFile(TextFile &&other) noexcept
    : Fd(std::exchange(other.Fd, -1)), Pos(other.Pos), Len(other.Len), AtEnd(other.AtEnd),
      Path(std::move(other.Path)) {
  std::copy(other.Buf, other.Buf + sizeof Buf, Buf);
}

TextFile &TextFile::operator=(TextFile &&other) noexcept {
  if (this != &other) {
    (void)CloseFd(Fd);
    Fd = std::exchange(other.Fd, -1);
    std::copy(other.Buf, other.Buf + sizeof Buf, Buf);
    Pos = other.Pos;
    Len = other.Len;
    AtEnd = other.AtEnd;
    Path = std::move(other.Path);
  }
  return *this;
}

FileStatus TextOpenRead(TextFile &f, std::string_view dos_path) {
  f = TextFile{};
  return OpenMapped(dos_path, OpenFor::Reading, f.Fd, IfMissing::Report, f.Path);
}

FileStatus TextGetByte(TextFile &f, int &b) {
  b = kTextEof;
  if (f.AtEnd)
    return {};
  if (f.Pos == f.Len) {
    ssize_t n;
    do {
      n = read(f.Fd, f.Buf, sizeof f.Buf);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
      return FileStatus::Os(errno);
    if (n == 0) {
      f.AtEnd = true;
      return {};
    }
    f.Pos = 0;
    f.Len = static_cast<std::size_t>(n);
  }
  unsigned char c = f.Buf[f.Pos++];
  if (c == 26) { // Ctrl-Z ends a DOS text file wherever it stands
    f.AtEnd = true;
    return {};
  }
  b = c;
  return {};
}

FileStatus TextClose(TextFile &f) { return CloseFd(f.Fd); }

FileStatus TextOpenAppend(TextFile &f, std::string_view dos_path, IfMissing missing) {
  f = TextFile{};
  // Never created: the board keeps its log and the door only adds to it.
  OpenedFile opened;
  if (FileStatus st = OpenMapped(dos_path, OpenFor::Append, f.Fd, missing, f.Path, &opened);
      st.Failed())
    return st;
  const int h = f.Fd;
  const struct stat &st = opened.Status;
  if (opened.ReadWrite && st.st_size > 0) {
    off_t tail = st.st_size < 128 ? st.st_size : 128;
    unsigned char buf[128];
    ssize_t n = pread(h, buf, static_cast<std::size_t>(tail), st.st_size - tail);
    for (ssize_t k = 0; k < n; ++k) {
      if (buf[k] == 26) {
        if (ftruncate(h, st.st_size - tail + k) != 0) {
          FileStatus failed = FileStatus::Os(errno);
          LogFileFailure("cannot write", f.Path, failed);
          (void)CloseFd(f.Fd);
          return failed;
        }
        break;
      }
    }
  }
  return {};
}

FileStatus TextAppend(TextFile &f, std::string_view bytes) {
  FileStatus st = WriteAll(f.Fd, bytes.data(), bytes.size());
  if (st.Failed())
    LogFileFailure("cannot write", f.Path, st);
  return st;
}

// ---- record files ----------------------------------------------------------

RecFile::~RecFile() { (void)CloseFd(Fd); }

RecFile::RecFile(RecFile &&other) noexcept
    : Fd(std::exchange(other.Fd, -1)), RecSize(other.RecSize), Replace(std::move(other.Replace)) {}

RecFile &RecFile::operator=(RecFile &&other) noexcept {
  if (this != &other) {
    (void)CloseFd(Fd);
    Fd = std::exchange(other.Fd, -1);
    RecSize = other.RecSize;
    Replace = std::move(other.Replace);
  }
  return *this;
}

namespace {
FileStatus RecOpenFor(RecFile &f, std::string_view dos_path, std::size_t rec_size, OpenFor how,
                      IfMissing missing) {
  f = RecFile{};
  f.RecSize = rec_size;
  std::string path;
  return OpenMapped(dos_path, how, f.Fd, missing, path);
}
} // namespace

FileStatus RecOpen(RecFile &f, std::string_view dos_path, std::size_t rec_size, IfMissing missing) {
  return RecOpenFor(f, dos_path, rec_size, OpenFor::Update, missing);
}

FileStatus RecOpenReadOnly(RecFile &f, std::string_view dos_path, std::size_t rec_size) {
  return RecOpenFor(f, dos_path, rec_size, OpenFor::Reading, IfMissing::Report);
}

FileStatus RecCreate(RecFile &f, std::string_view dos_path, std::size_t rec_size) {
  f = RecFile{};
  f.RecSize = rec_size;
  // Under the save's guard the new file is made through the locked directory.
  const std::string *guarded = g_save != nullptr ? g_save->PathFor(dos_path) : nullptr;
  FileStatus st = guarded != nullptr && g_save->LockedDir() >= 0
                      ? f.Replace.BeginIn(g_save->LockedDir(), *guarded)
                      : f.Replace.Begin(Mapped(dos_path));
  // Every save holds the GFILES lock, so no other save of this file is under
  // way: a temporary file beside it is a killed save's.
  if (st.Ok())
    f.Replace.SweepLeftovers(guarded != nullptr ? g_save->EntriesAtLock() : nullptr);
  return st;
}

FileStatus RecRead(RecFile &f, std::uint8_t *rec) {
  if (f.Fd < 0)
    return FileStatus::Os(EBADF);
  std::size_t got = 0;
  while (got < f.RecSize) {
    ssize_t n = read(f.Fd, rec + got, f.RecSize - got);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return FileStatus::Os(errno);
    }
    if (n == 0)
      return FileStatus::PastEnd();
    got += static_cast<std::size_t>(n);
  }
  return {};
}

FileStatus RecWrite(RecFile &f, const std::uint8_t *rec) {
  // A new record is on the disk when the write returns, so a full disk shows
  // here and not only when the file is closed; a failure drops the new file.
  if (!f.Replace.Active())
    return FileStatus::Os(EBADF);
  FlushOut(); // the caller sees what came before while the disk works
  return f.Replace.Write(rec, f.RecSize);
}

FileStatus RecClose(RecFile &f) {
  if (f.Replace.Active()) {
    FlushOut();
    return f.Replace.Commit();
  }
  return CloseFd(f.Fd);
}

// ---- the lock of several nodes ----------------------------------------------

DirLock::~DirLock() { Unlock(*this); }

DirLock::DirLock(DirLock &&other) noexcept : Fd(std::exchange(other.Fd, -1)) {}

DirLock &DirLock::operator=(DirLock &&other) noexcept {
  if (this != &other) {
    Unlock(*this);
    Fd = std::exchange(other.Fd, -1);
  }
  return *this;
}

namespace {

// Locks the directory dir. What is gathered for the caller goes out first;
// from then on until the unlock nothing is written to the caller, so a line
// that has stalled keeps no other node from saving.
FileStatus LockDir(DirLock &l, const std::string &dir) {
  Unlock(l);
  FlushOut();
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    FileStatus failed = FileStatus::Os(errno);
    LogFileFailure("cannot open the directory to lock", dir, failed);
    return failed;
  }
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      FileStatus failed = FileStatus::Os(errno);
      close(fd);
      LogFileFailure("cannot lock", dir, failed);
      return failed;
    }
  }
  l.Fd = fd;
  HoldOutput(fd);
  return {};
}

} // namespace

FileStatus LockDirOf(DirLock &l, std::string_view dos_path) {
  return LockDir(l, DirName(MapDirs(dos_path, GetEnv, g_dirs)));
}

void Unlock(DirLock &l) {
  if (l.Fd >= 0) {
    // Closing the last descriptor releases the lock; the unlock says so first.
    int fd = std::exchange(l.Fd, -1);
    flock(fd, LOCK_UN);
    close(fd);
    ReleaseOutput(fd);
  }
}

SaveGuard::SaveGuard(std::string_view dos_path) : dos_(dos_path) {
  std::string spelled = MapDirs(dos_path, GetEnv, g_dirs);
  locked_ = LockDir(lock_, DirName(spelled));
  // Under the lock no other node makes or replaces the file, so one lookup
  // serves every step of the save. The directory is read once, through the
  // locked descriptor, for the name and for the temporaries of killed saves.
  if (std::vector<std::string> names; locked_.Ok() && ReadDirNames(lock_.Fd, names)) {
    path_ = MapNameAmong(spelled, names);
    entries_ = std::move(names);
  } else {
    path_ = locked_.Ok() ? MapName(spelled) : spelled;
  }
  outer_ = std::exchange(g_save, this);
  EnterCritical();
}

SaveGuard::~SaveGuard() {
  g_save = outer_;
  // The lock goes first: should a hang-up have come meanwhile, the door's
  // last write must wait for nobody's save.
  Unlock(lock_);
  LeaveCritical();
}

void ForgetPathLookups() { g_dirs.Clear(); }
