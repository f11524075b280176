// The one way both programs save a record of the GFILES directory: under the
// record's lock, so that callers on several nodes and a sysop at the shell
// who save at the same moment keep every message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/board_files.h"
#include "base/file_status.h"
#include "base/system_log.h"

/// Whether the save reads the record that is on disk under the lock first.
enum class ReadFirst {
  No,      // the record is written whole from what the program holds
  IfThere, // one that is there is read (a short one fails the save); a missing one is made
};

/// What a program with a caller does around a save. The door gathers the
/// caller's output and sends it before the lock is sought, watches the
/// caller's line while another node holds the lock, writes nothing to the
/// caller while it holds it, and holds off a hang-up until the save is done.
/// The defaults do none of that: the installer saves with them.
class SaveHooks {
public:
  virtual ~SaveHooks() = default;
  /// How long to wait for a lock that another node holds, and what to
  /// watch meanwhile.
  virtual LockWait Wait() const { return LockWait{}; }
  /// Before the record and its lock are sought.
  virtual void Taking() const {}
  /// Once the record was taken or failed to be; lock_fd is the lock's
  /// descriptor, or -1 when no lock is held.
  virtual void Taken(int /*lock_fd*/) const {}
  /// The lock has gone, and nothing that the save noted is logged yet.
  virtual void Released(int /*lock_fd*/) const {}
  /// A line for the system log of what failed, with the path and the reason,
  /// given once the lock has gone. The door logs it once the caller has been
  /// told.
  virtual void Log(std::string line) const { SystemLog(line); }
};

/// Saves the record at dos_path (a record not there yet is made as new_name
/// in its directory). rec holds the record read under the lock, when it was
/// read; fill gets whether it was there, puts the record to save into rec and
/// returns false to leave the file as it is. A re-read that fails ends the
/// save as the same failure at load would, writing nothing. What failed under
/// the lock goes to the system log once the lock is released. The result is
/// only known once the new record is in place, so a program says it saved
/// only after it.
FileStatus SaveRecord(BoardFiles &files, std::string_view dos_path, std::string_view new_name,
                      std::span<std::uint8_t> rec, ReadFirst read,
                      const std::function<bool(bool on_disk)> &fill,
                      const SaveHooks &hooks = SaveHooks{});
