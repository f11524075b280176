#include "base/system_log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The program's link to the system log, as syslog(3) keeps its own: made at
// the first line, so a run with nothing to log makes no connection. Unlike
// syslog(3) it never waits: a system log that takes no more (its queue
// full, its reader stalled) costs the line, never the call, and the lines
// lost are counted and said in the next line that gets through.
struct LogLink {
  const char *Ident = nullptr; // the program's name in every line
  int Fd = -1;                 // the socket of /dev/log, once connected
  bool Stream = false;         // a stream socket: each line ends in a NUL
  unsigned long Lost = 0;      // lines the system log did not take
};

LogLink &Link() {
  static LogLink link;
  return link;
}

bool Connect(LogLink &l) {
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "/dev/log");
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
      return false;
    if (connect(fd, reinterpret_cast<const struct sockaddr *>(&addr), sizeof addr) == 0) {
      l.Fd = fd;
      l.Stream = type == SOCK_STREAM;
      return true;
    }
    const int err = errno;
    close(fd);
    if (err != EPROTOTYPE)
      return false;
  }
  return false;
}

void Disconnect(LogLink &l) {
  if (l.Fd >= 0)
    close(l.Fd);
  l.Fd = -1;
}

// "<PRI>Mmm dd hh:mm:ss IDENT[PID]: TEXT", as syslog(3) sends it, in the C
// locale's month names whatever the program's locale.
std::string Datagram(const LogLink &l, std::string_view text) {
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[tm.tm_mon % 12], tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string d = "<" + std::to_string(LOG_USER | LOG_ERR) + ">" + stamp + " ";
  d += l.Ident != nullptr ? l.Ident : program_invocation_short_name;
  d += "[" + std::to_string(getpid()) + "]: ";
  d += text;
  return d;
}

// Sends the line; false when the system log did not take it whole.
bool Send(LogLink &l, const std::string &d) {
  const std::size_t size = d.size() + (l.Stream ? 1 : 0); // the NUL of a stream's line
  ssize_t n;
  do
    n = send(l.Fd, d.c_str(), size, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(size))
    return true;
  // A stream cut in the middle of a line, or a log that went away (restarted):
  // connected anew at the next line.
  if (n >= 0 || l.Stream || (errno != EAGAIN && errno != ENOBUFS))
    Disconnect(l);
  return false;
}

} // namespace

void SystemLogOpen(const char *ident) { Link().Ident = ident; }

void SystemLog(std::string_view text) {
  LogLink &l = Link();
  std::string line(text);
  if (l.Lost > 0)
    line += " (" + std::to_string(l.Lost) + (l.Lost == 1 ? " line" : " lines") +
            " before this one lost: the system log took no more)";
  const std::string d = Datagram(l, line);
  // Where no system log runs, the line goes nowhere and nothing is lost.
  if (l.Fd < 0 && !Connect(l))
    return;
  if (Send(l, d)) {
    l.Lost = 0;
    return;
  }
  if (l.Fd < 0 && Connect(l) && Send(l, d)) { // the log was restarted
    l.Lost = 0;
    return;
  }
  ++l.Lost;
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
