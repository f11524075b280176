// The system log (/dev/log, spoken as syslog(3) speaks it), where the sysop
// looks for what went wrong without asking a caller. Nothing here writes to
// the caller's stream or to standard error, which some boards pass on to the
// caller; where no system log runs, these calls do nothing. A line never
// waits for the system log: one that a full or stalled log does not take is
// lost, and the next line that gets through says how many were.
#pragma once

#include <string>
#include <string_view>

#include "base/file_status.h"

/// Names the program in every line that follows ("bravik", "bravinst"). The
/// name must stay valid for the whole run (a string literal).
void SystemLogOpen(const char *ident);

/// One line at error priority, as given.
void SystemLog(std::string_view text);

/// One line for a file that could not be opened, created, written or renamed:
/// the path and the operating system's reason for err ("/bbs/BRAVIK.QNC:
/// Permission denied"), with what was being done in front when given.
void SystemLogFile(std::string_view what, std::string_view path, int err);

/// The line that goes to the system log for a message a user was shown (a
/// start-up failure, the run-time error report): its first line without the
/// line end, and why in brackets when given ("Error: Cannot Find BRAVIK.QNC
/// (/bbs/BRAVIK.QNC: Permission denied)").
std::string ReportLogLine(std::string_view shown, std::string_view why);

/// The reason of a failed file operation in the words of the log: the
/// operating system's text for its errno, "read past the end of the file" for
/// a read that ran past the end, empty when it did not fail.
std::string FailureReason(FileStatus status);

/// path and the reason of status, as a log line gives them ("/bbs/CHAIN.TXT:
/// No such file or directory").
std::string FailureText(std::string_view path, FileStatus status);
