/*
 * Takes the record's lock, reads the record if asked, lets fill change it and puts it in place,
 * then releases the lock before anything is logged. A failed step skips the later ones, but not
 * the release. A pass whose lock moved is repeated, so fill can run more than once.
 */
#include "base/save_record.h"

#include <time.h>

#include <string>
#include <utility>
#include <vector>

#include "base/system_log.h"

namespace {
// Monotonic, so setting the system clock cannot stretch or cut the wait.
double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
} // namespace

FileStatus SaveRecord(BoardFiles &files, std::string_view dos_path, std::string_view new_name,
                      std::span<std::uint8_t> rec, ReadFirst read,
                      const std::function<bool(bool on_disk)> &fill, const SaveHooks &hooks) {
  hooks.Taking();
  LockWait wait = hooks.Wait();
  // Set once, before the loop, so passes share one allowance: of 10 seconds with 4 spent, the next
  // may wait 6.
  const double deadline = Now() + wait.Seconds;
  for (;;) {
    RecordSave r = files.TakeRecord(dos_path, new_name, read != ReadFirst::No, wait);
    // Kept now because LockFd gives -1 after Release, and Released is passed the old number.
    const int lock_fd = r.LockFd();
    hooks.Taken(lock_fd);
    FileStatus st = r.Status();
    bool on_disk = false;
    if (st.Ok() && read != ReadFirst::No && r.Exists()) {
      st = r.Read(rec.data(), rec.size());
      on_disk = st.Ok();
    }
    if (st.Ok() && fill(on_disk)) {
      st = r.Replace(rec.data(), rec.size());
      if (st.Ok())
        files.Saved(dos_path, r);
    }
    const bool again = r.Moved();
    std::vector<std::string> noted = r.Release();
    hooks.Released(lock_fd);
    for (std::string &line : noted)
      hooks.Log(std::move(line));
    if (!again)
      return st;
    // The lock was not the record's any more: taken again, by the names
    // the paths give now, within the time the first wait had.
    files.Forget();
    wait.Seconds = deadline - Now();
    if (wait.Seconds <= 0) {
      hooks.Log("gave up waiting for the lock " + r.LockPath() +
                ": it was removed or replaced while held");
      return FileStatus::Os(kLockTimeoutErrno);
    }
  }
}
