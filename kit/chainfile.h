// The reader of the board's drop file CHAIN.TXT.
#pragma once

#include <string_view>

#include "base/chain_fields.h"

/// Reads the drop file at path into DoorSession, forms SysopLogPath from the
/// GFILES directory and the log's name, and binds the sysop log to it. When
/// the file cannot be opened it writes "Parameter file not found." and ends
/// the door with exit code 0; a line that holds no number where one belongs
/// ends it with run-time error 106.
void ReadChainFile(std::string_view path);

/// Puts the fields of CHAIN.TXT's lines, read by any drop-file reader, into
/// DoorSession (all but SysopLogPath).
void FillSessionFromChain(const ChainFields &c);
