// The board's daily sysop log, to which the door appends one line per event.
#pragma once

#include <string_view>

/// Appends the line and CR LF to the log at DoorSession.SysopLogPath. The log
/// is never created: when it cannot be opened nothing is written and nothing
/// is shown. It stays open for the call and is looked up by name before each
/// line, so a log that the board rotates is followed. The sysop at the
/// board's own keyboard is not logged. A write that fails ends the door with
/// the run-time error.
void SysopLog(std::string_view line);
/// Binds the log to DoorSession.SysopLogPath after the drop file is read, and
/// tries it once the way SysopLog opens it. A board that writes its GFILES
/// directory without the trailing slash gets its log found with one put in.
void SysopLogBind(std::string_view log_name);
/// Binds the log to the file the sysop named in place of the drop file's
/// (the door's --log): path is kept to SysopLogPath's 80 bytes and looked for
/// there alone.
void SysopLogBindPath(std::string_view path);
/// Forgets the log and its places, as at the start of a run.
void SysopLogReset();
