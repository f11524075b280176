// The system log (as syslog(3) writes it), where the sysop looks for what went wrong
// without asking a caller. Nothing here writes to the caller's stream or to
// standard error, which some boards pass on to the caller; where no system
// log runs, these calls do nothing.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "base/file_status.h"

/// Names the program in every line that follows ("bravik", "bravinst"). The
/// name must stay valid for the whole run (a string literal).
void SystemLogOpen(const char *ident);

/// One line at error priority, as given. Never waits for the system log: a
/// line it does not take (its queue full) is lost and counted, and the next
/// line that gets through ends with "(N lines before this one lost: the
/// system log took no more)".
void SystemLog(std::string_view text);

/// The datagram that SystemLog sends for text at the local time given, as
/// syslog(3) makes it: "<11>Jan  3 14:43:17 bravik[4242]: text" (no "[PID]"
/// for pid 0; "<11>: text" without a time), the text up to a NUL in it.
std::string SystemLogLine(std::string_view text, long pid, const std::tm *local);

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
