// The reader of every drop file the door takes by name (--dropfile):
// CHAIN.TXT, DOOR.SYS, DOOR32.SYS and DORINFO*.DEF (base/drop_file.h).
#pragma once

#include <string>
#include <string_view>

#include "base/drop_file.h"

/// What a drop file says of the caller's line; start-up makes the choice.
struct DropLineRec {
  int Socket = -1; // DOOR32.SYS line 2: a descriptor by number, whatever line 1 says; -1: none
  bool Promised = false; // line 1 says comm type 2: the board hands over the caller's socket
  SocketSpeech Speech = SocketSpeech::Telnet; // how the board named on line 4 speaks it
  std::string Where; // where the file names it ("/bbs/DOOR32.SYS line 2"), for a report
};

/// Reads the drop file at path into DoorSession in the format its name gives
/// (CHAIN.TXT exactly as ReadChainFile does) and returns what it says of the
/// caller's line. A format that names no sysop log leaves SysopLogPath
/// empty. A file that cannot be opened or a name of no known format writes
/// "Parameter file not found." and ends the door with exit code 0; a line
/// that holds no number where one belongs ends it with run-time error 106.
DropLineRec ReadDropFile(std::string_view path);
