#include "base/system_log.h"

#include <syslog.h>

#include <cstring>
#include <string>

void SystemLogOpen(const char *ident) { openlog(ident, LOG_PID, LOG_USER); }

void SystemLog(std::string_view text) {
  std::string line(text);
  syslog(LOG_ERR, "%s", line.c_str());
}

void SystemLogFile(std::string_view what, std::string_view path, int err) {
  std::string line;
  if (!what.empty()) {
    line += what;
    line += ' ';
  }
  line += path;
  line += ": ";
  line += err != 0 ? std::strerror(err) : "not a usable file";
  SystemLog(line);
}

std::string ReportLogLine(std::string_view shown, std::string_view why) {
  std::string line(shown.substr(0, shown.find_first_of("\r\n")));
  if (!why.empty()) {
    line += " (";
    line += why;
    line += ')';
  }
  return line;
}

std::string FailureReason(FileStatus status) {
  if (status.IsPastEnd())
    return "read past the end of the file";
  if (status.Errno() != 0)
    return std::strerror(status.Errno());
  return {};
}

std::string FailureText(std::string_view path, FileStatus status) {
  std::string text(path);
  text += ": ";
  text += FailureReason(status);
  return text;
}
