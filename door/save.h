// The one way the door saves a record of the GFILES directory: under the
// record's lock, so that callers on several nodes who save at the same
// moment keep every message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "base/file_status.h"

/// Whether the save reads the record that is on disk under the lock first.
enum class ReadFirst {
  No,      // the record is written whole from what the door holds
  IfThere, // one that is there is read (a short one fails the save); a missing one is made
};

/// What a failed save does: end the door with the run-time error report, or
/// hand the failure back for the screen to say so.
enum class IfSaveFails { RunError, Report };

/// Saves the record that GFILES's name stands for (a new one is made as
/// new_name). rec holds the record read under the lock, when it was read;
/// fill gets whether it was there, puts the record to save into rec and
/// returns false to leave the file as it is. A re-read that fails ends the
/// save as the same failure at load would, writing nothing. The result is
/// only known once the new record is in place, so a caller says "Saved..."
/// only after it.
FileStatus SaveRecord(const char *name, const char *new_name, std::span<std::uint8_t> rec,
                      ReadFirst read, const std::function<bool(bool on_disk)> &fill,
                      IfSaveFails policy);
