// Files on Linux for a door that was written for DOS paths: text files,
// record files read whole, and records saved under their lock. The kit owns
// the one BoardFiles of the run; how a file is found and checked is its
// business (base/board_files.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/board_files.h"
#include "base/replace.h"
#include "base/system_log.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/line.h"
#include "kit/platform.h"

namespace {

// The board's files of this run, mapped with the environment the platform
// gives (a test sets it).
BoardFiles g_files(GetEnv);

} // namespace

std::string HostPath(std::string_view dos_path) { return g_files.HostPath(dos_path); }

void RunError(FileStatus status, const char *file, int line) {
  RunErrorBecause(status.RunErrorCode(), FailureReason(status), file, line);
}

void RunErrorOn(FileStatus status, std::string_view path, const char *file, int line) {
  RunErrorBecause(status.RunErrorCode(), FailureText(path, status), file, line);
}

void ForgetPathLookups() { g_files.Forget(); }

// ---- text files ----------------------------------------------------------

namespace {
FileStatus OpenText(TextFile &f, std::string_view dos_path, OpenFor how, IfMissing missing) {
  f = TextFile{};
  NamedFile opened = g_files.Open(dos_path, how, missing);
  f.Path = std::move(opened.Path);
  f.Fd = std::move(opened.Fd);
  f.Stat = opened.Stat;
  f.ReadWrite = opened.ReadWrite;
  return opened.Status;
}
} // namespace

FileStatus TextOpenRead(TextFile &f, std::string_view dos_path) {
  return OpenText(f, dos_path, OpenFor::Reading, IfMissing::Report);
}

FileStatus TextGetByte(TextFile &f, int &b) { return f.In.Next(f.Fd.Get(), b); }

FileStatus TextClose(TextFile &f) { return f.Fd.Close(); }

FileStatus TextOpenAppend(TextFile &f, std::string_view dos_path, IfMissing missing) {
  // Never created: the board keeps its log and the door only adds to it.
  if (FileStatus st = OpenText(f, dos_path, OpenFor::Append, missing); st.Failed())
    return st;
  if (FileStatus st = TextCutAtCtrlZ(f, f.Stat.st_size); st.Failed()) {
    f.Fd.Reset();
    return st;
  }
  return {};
}

FileStatus TextCutAtCtrlZ(TextFile &f, off_t size) {
  if (!f.ReadWrite || size <= 0)
    return {};
  const off_t tail = size < 128 ? size : 128;
  unsigned char buf[128];
  const ssize_t n = pread(f.Fd.Get(), buf, static_cast<std::size_t>(tail), size - tail);
  for (ssize_t k = 0; k < n; ++k) {
    if (buf[k] == 26) {
      if (ftruncate(f.Fd.Get(), size - tail + k) != 0) {
        FileStatus failed = FileStatus::Os(errno);
        LogFileFailure("cannot write", f.Path, failed);
        return failed;
      }
      break;
    }
  }
  return {};
}

bool TextStillNamed(const TextFile &f, struct stat &now) {
  return f.Fd.Valid() && stat(f.Path.c_str(), &now) == 0 && now.st_dev == f.Stat.st_dev &&
         now.st_ino == f.Stat.st_ino;
}

FileStatus TextAppend(TextFile &f, std::string_view bytes) {
  FileStatus st = WriteAll(f.Fd.Get(), bytes.data(), bytes.size());
  if (st.Failed())
    LogFileFailure("cannot write", f.Path, st);
  return st;
}

// ---- record files ----------------------------------------------------------

namespace {
FileStatus RecOpenFor(RecFile &f, std::string_view dos_path, std::size_t rec_size, OpenFor how,
                      IfMissing missing) {
  f = RecFile{};
  f.RecSize = rec_size;
  NamedFile opened = g_files.Open(dos_path, how, missing);
  f.Path = std::move(opened.Path);
  f.Fd = std::move(opened.Fd);
  return opened.Status;
}
} // namespace

FileStatus RecOpen(RecFile &f, std::string_view dos_path, std::size_t rec_size, IfMissing missing) {
  return RecOpenFor(f, dos_path, rec_size, OpenFor::Update, missing);
}

FileStatus RecOpenReadOnly(RecFile &f, std::string_view dos_path, std::size_t rec_size) {
  return RecOpenFor(f, dos_path, rec_size, OpenFor::Reading, IfMissing::Report);
}

FileStatus RecRead(RecFile &f, std::uint8_t *rec) {
  if (!f.Fd.Valid())
    return FileStatus::Os(EBADF);
  return ReadRecordAt(f.Fd.Get(), rec, f.RecSize);
}

FileStatus RecClose(RecFile &f) { return f.Fd.Close(); }

// ---- saving a record ---------------------------------------------------------

namespace {

class DoorSaveHooks final : public SaveHooks {
public:
  LockWait Wait() const override { return LockWait{kLockWaitSeconds, ConsoleWatch}; }
  // The caller sees what came before while the door waits and the disk works.
  void Taking() const override { FlushOut(); }
  void Taken(int lock_fd) const override {
    if (lock_fd >= 0)
      HoldOutput(lock_fd);
    EnterCritical();
  }
  // The lock is gone before anything is logged: should a hang-up have come
  // meanwhile, the door's last write waits for nobody's save.
  void Released(int lock_fd) const override {
    if (lock_fd >= 0)
      ReleaseOutput(lock_fd);
    LeaveCritical();
  }
  void Log(std::string line) const override { SystemLogAfterOutput(std::move(line)); }
};

} // namespace

FileStatus SaveBoardRecord(std::string_view dos_path, std::string_view new_name,
                           std::span<std::uint8_t> rec, ReadFirst read,
                           const std::function<bool(bool on_disk)> &fill) {
  return SaveRecord(g_files, dos_path, new_name, rec, read, fill, DoorSaveHooks{});
}
