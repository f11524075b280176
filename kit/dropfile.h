// The reader of every drop file the door takes by name (--dropfile):
// CHAIN.TXT, DOOR.SYS, DOOR32.SYS and DORINFO*.DEF (base/drop_file.h).
#pragma once

#include <string>
#include <string_view>

/// What a drop file says of the caller's line; start-up makes the choice.
struct DropLineRec {
  int Socket = -1;   // DOOR32.SYS comm type 2: the caller's socket by number; -1: none
  std::string Where; // where the file names it ("/bbs/DOOR32.SYS line 2"), for a report
};

/// Reads the drop file at path into DoorSession in the format its name gives
/// (CHAIN.TXT exactly as ReadChainFile does) and returns what it says of the
/// caller's line. A format that names no sysop log leaves SysopLogPath
/// empty. A file that cannot be opened or a name of no known format writes
/// "Parameter file not found." and ends the door with exit code 0; a line
/// that holds no number where one belongs ends it with run-time error 106.
DropLineRec ReadDropFile(std::string_view path);
