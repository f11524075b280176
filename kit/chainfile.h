// The reader of the board's drop file CHAIN.TXT.
#pragma once

#include <string_view>

/// Reads the drop file at path into DoorSession, forms SysopLogPath from the
/// GFILES directory and the log's name, and binds the sysop log to it. When
/// the file cannot be opened it writes "Parameter file not found." and ends
/// the door with exit code 0; a line that holds no number where one belongs
/// ends it with run-time error 106.
void ReadChainFile(std::string_view path);
