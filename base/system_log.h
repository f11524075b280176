// The system log (syslog(3)), where the sysop looks for what went wrong
// without asking a caller. Nothing here writes to the caller's stream or to
// standard error, which some boards pass on to the caller; where no system
// log runs, these calls do nothing.
#pragma once

#include <string_view>

/// Names the program in every line that follows ("bravik", "bravinst"). The
/// name must stay valid for the whole run (a string literal).
void SystemLogOpen(const char *ident);

/// One line at error priority, as given.
void SystemLog(std::string_view text);

/// One line for a file that could not be opened, created, written or renamed:
/// the path and the operating system's reason for err ("/bbs/BRAVIK.QNC:
/// Permission denied"), with what was being done in front when given.
void SystemLogFile(std::string_view what, std::string_view path, int err);
