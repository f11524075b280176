#include "base/system_log.h"

#include <syslog.h>

#include <cstring>
#include <string>

void SystemLogOpen(const char *ident) { openlog(ident, LOG_PID | LOG_NDELAY, LOG_USER); }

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
