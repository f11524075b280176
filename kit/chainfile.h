// The reader of the board's drop file CHAIN.TXT.
#pragma once

#include <string>
#include <string_view>

#include "base/chain_fields.h"
#include "base/file_status.h"
#include "kit/files.h"
#include "kit/platform.h"

/// Reads the drop file at path into DoorSession, forms SysopLogPath from the
/// GFILES directory and the log's name, and binds the sysop log to it. When
/// the file cannot be opened it writes "Parameter file not found." and ends
/// the door with exit code 0; a line that holds no number where one belongs
/// ends it with run-time error 106.
void ReadChainFile(std::string_view path);

/// Puts the fields of CHAIN.TXT's lines, read by any drop-file reader, into
/// DoorSession (all but SysopLogPath).
void FillSessionFromChain(const ChainFields &c);

/// Ends the door as a drop file that cannot be read does: "Parameter file
/// not found." for the caller, why in the system log, exit code 0.
[[noreturn]] void DropFileNotFound(std::string_view why);

/// A drop file's bytes for the shared readers of base/. Every failure ends
/// the door, with the call record filled from what was read before it.
template <class Fields> struct DropFileSource {
  TextFile &File;
  const Fields &Read;
  void (*Fill)(const Fields &);
  FileStatus GetByte(int &b) { return TextGetByte(File, b); }
  [[noreturn]] void ReadFailed(FileStatus st) {
    Fill(Read);
    RunErrorOn(st, File.Path);
  }
  // The sysop learns from the system log which line of which file it was.
  [[noreturn]] void NotANumber(int line, const std::string &word) {
    Fill(Read);
    RunErrorBecause(106, File.Path + " line " + std::to_string(line) + ": \"" + word +
                             "\" is not a number");
  }
};
