#include "base/save_record.h"

#include <string>
#include <utility>
#include <vector>

#include "base/system_log.h"

FileStatus SaveRecord(BoardFiles &files, std::string_view dos_path, std::string_view new_name,
                      std::span<std::uint8_t> rec, ReadFirst read,
                      const std::function<bool(bool on_disk)> &fill, const SaveHooks &hooks) {
  hooks.Taking();
  RecordSave r = files.TakeRecord(dos_path, new_name, read != ReadFirst::No, hooks.Wait());
  const int lock_fd = r.LockFd();
  hooks.Taken(lock_fd);
  FileStatus st = r.Status();
  bool on_disk = false;
  if (st.Ok() && read != ReadFirst::No && r.Exists()) {
    st = r.Read(rec.data(), rec.size());
    on_disk = st.Ok();
  }
  if (st.Ok() && fill(on_disk))
    st = r.Replace(rec.data(), rec.size());
  std::vector<std::string> noted = r.Release();
  hooks.Released(lock_fd);
  for (const std::string &line : noted)
    SystemLog(line);
  return st;
}
