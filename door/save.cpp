/*
 * Saves one record by reading, filling and replacing it while HeldRecord keeps the lock, which
 * lasts until the inner block ends. The first failure stays in st and stops the steps after it.
 */
#include "door/save.h"

#include "door/state.h"
#include "kit/files.h"
#include "kit/platform.h"

FileStatus SaveRecord(const char *name, const char *new_name, std::span<std::uint8_t> rec,
                      ReadFirst read, const std::function<bool(bool on_disk)> &fill,
                      IfSaveFails policy) {
  FileStatus st;
  {
    HeldRecord held(GFilesFile(name), new_name, read != ReadFirst::No);
    RecordSave &r = held.Record();
    st = r.Status();
    bool on_disk = false;
    if (st.Ok() && read != ReadFirst::No && r.Exists()) {
      st = r.Read(rec.data(), rec.size());
      on_disk = st.Ok();
    }
    // When fill returns false, st stays Ok: the caller sees success though nothing was written.
    if (st.Ok() && fill(on_disk))
      st = r.Replace(rec.data(), rec.size());
  }
  // The lock is gone by now: the report may wait for a stalled line.
  if (st.Failed() && policy == IfSaveFails::RunError)
    RunError(st);
  return st;
}
