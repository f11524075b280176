// The installer's files: BRAVIK.QNC replaced in one step with the base
// library's replace, and the directory the closing screen names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/file_status.h"

/// How a replace of BRAVIK.QNC ended.
struct [[nodiscard]] WriteResult {
  enum Step {
    Written,      // the record file holds the new record
    CannotCreate, // no new file can be made there; nothing was touched
    CannotWrite,  // writing, flushing or renaming failed; the old file is intact
  };
  Step Done = Written;
  FileStatus Status; // the operating system's reason of a failure
};

/// Replaces the file at path (already mapped) with the bytes, holding off
/// Ctrl-C and hang-up signals until it is done, so no temporary file stays.
WriteResult ReplaceFile(const std::string &path, const std::uint8_t *bytes, std::size_t n);

// The absolute form of the directory that holds path, or the directory as
// given when it cannot be resolved.
std::string DirectoryOf(const std::string &path);
