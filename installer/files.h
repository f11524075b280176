// Files on Linux for an installer whose sysop types DOS paths: the path
// mapping the door uses too, and the record file replaced in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The Linux path for a path as the sysop typed it: backslashes become '/'; a
// leading drive letter and colon stands for the directory in
// BRAVIK_DRIVE_<letter> (letter in capitals) when that is set and not empty,
// and is dropped otherwise; every component that does not exist in that
// spelling takes the name of the entry of its directory that matches it
// ignoring ASCII case (the first in byte order), or keeps its spelling.
std::string MapPath(std::string_view dos_path);

enum class WriteResult {
  Written,      // the record file holds the new record
  CannotCreate, // no new file can be made there; nothing was touched
  CannotWrite,  // writing, flushing or renaming failed; the old file is intact
};

// Replaces the file at path (already mapped) with the bytes: they go into a
// hidden temporary file in the same directory, which is flushed to disk and
// renamed over the old file, keeping its permission bits (a new file gets
// 0666 less the umask).
WriteResult ReplaceFile(const std::string &path, const std::uint8_t *bytes, std::size_t n);

// The absolute form of the directory that holds path, or the directory as
// given when it cannot be resolved.
std::string DirectoryOf(const std::string &path);
