// The reader of every drop file the door takes by name (--dropfile):
// CHAIN.TXT, DOOR.SYS, DOOR32.SYS and DORINFO*.DEF (base/drop_file.h).
#pragma once

#include <string_view>

/// Reads the drop file at path into DoorSession in the format its name gives
/// (CHAIN.TXT exactly as ReadChainFile does). A format that names no sysop
/// log leaves SysopLogPath empty. A DOOR32.SYS of comm type 2 whose line 2
/// names a socket makes that socket the caller's line. A file that cannot be
/// opened, a name of no known format, or a socket handle that names no open
/// socket writes "Parameter file not found." and ends the door with exit
/// code 0; a line that holds no number where one belongs ends it with
/// run-time error 106.
void ReadDropFile(std::string_view path);
