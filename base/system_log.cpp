#include "base/system_log.h"

// The lines go to /dev/log as syslog(3) of the GNU C library sends them,
// byte for byte and call for call: "<11>Jan  3 14:43:17 bravik[4242]: text"
// (user facility, error priority, the local time as localtime_r gives it),
// one datagram per line on a socket that is connected at the first line and
// kept; a stream socket where /dev/log is one, each line then ended by a NUL;
// one reconnection when a send fails. Unlike syslog(3) a line never waits:
// one that a full or stalled system log does not take is lost, and the next
// line that gets through says how many were. The C library's own would bring its
// printf, strftime and time zone code into the static door.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string>

#include "base/local_time.h"

namespace {

const char *g_ident = nullptr; // the name of the lines, set by SystemLogOpen
bool g_with_pid = false;       // the lines name the process
int g_socket = -1;
bool g_connected = false;
int g_type = SOCK_DGRAM;

void Disconnect() {
  if (!g_connected)
    return;
  close(g_socket);
  g_socket = -1;
  g_connected = false;
}

// A socket connected to /dev/log, of the kind the listener takes.
void Connect() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, "/dev/log", sizeof "/dev/log");
  for (int retry = 0; retry < 2;) {
    if (g_socket == -1) {
      g_socket = socket(AF_UNIX, g_type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (g_socket == -1)
        return;
    }
    if (!g_connected) {
      if (connect(g_socket, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == -1) {
        const int why = errno;
        close(g_socket);
        g_socket = -1;
        if (why == EPROTOTYPE) { // the listener takes the other kind
          g_type = g_type == SOCK_DGRAM ? SOCK_STREAM : SOCK_DGRAM;
          ++retry;
          continue;
        }
      } else {
        g_connected = true;
      }
    }
    break;
  }
}

void AddNumber(std::string &out, long n, int width, char pad) {
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
  const int len = static_cast<int>(r.ptr - digits);
  if (len < width)
    out.append(static_cast<std::size_t>(width - len), pad);
  out.append(digits, r.ptr);
}

// Lines the system log did not take since the last one it took.
unsigned long g_lost = 0;

enum class Sent { Taken, Full, Failed };

// Never waits: a listener whose queue is full (or who stalled) costs the
// line, never the program's time.
Sent Send(const std::string &line) {
  if (!g_connected)
    return Sent::Failed;
  // A stream socket gets the line's NUL as its end.
  const std::size_t n = line.size() + (g_type == SOCK_STREAM ? 1 : 0);
  ssize_t r;
  do
    r = send(g_socket, line.c_str(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
  while (r < 0 && errno == EINTR);
  if (r == static_cast<ssize_t>(n))
    return Sent::Taken;
  if (r >= 0) { // a stream cut inside a line: the next one starts on a new socket
    Disconnect();
    return Sent::Full;
  }
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS ? Sent::Full : Sent::Failed;
}

} // namespace

void SystemLogOpen(const char *ident) {
  g_ident = ident;
  g_with_pid = true;
}

std::string SystemLogLine(std::string_view text, long pid, const std::tm *local) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::string line = "<11>";
  if (local == nullptr) {
    line += ": "; // a time beyond the calendar: no time and no name
  } else {
    const std::tm &t = *local;
    line.append(kMonths + 3 * t.tm_mon, 3);
    line += ' ';
    AddNumber(line, t.tm_mday, 2, ' ');
    line += ' ';
    AddNumber(line, t.tm_hour, 2, '0');
    line += ':';
    AddNumber(line, t.tm_min, 2, '0');
    line += ':';
    AddNumber(line, t.tm_sec, 2, '0');
    line += ' ';
    line += g_ident != nullptr ? g_ident : program_invocation_short_name;
    if (pid != 0) {
      line += '[';
      AddNumber(line, pid, 0, ' ');
      line += ']';
    }
    line += ": ";
  }
  line += text.substr(0, text.find('\0'));
  return line;
}

void SystemLog(std::string_view text) {
  const int saved = errno;
  const long pid = g_with_pid ? static_cast<long>(getpid()) : 0;
  std::tm now;
  const bool dated = LocalTime(time(nullptr), now);
  std::string said(text.substr(0, text.find('\0')));
  if (g_lost > 0)
    said += " (" + std::to_string(g_lost) + (g_lost == 1 ? " line" : " lines") +
            " before this one lost: the system log took no more)";
  const std::string line = SystemLogLine(said, pid, dated ? &now : nullptr);
  if (!g_connected)
    Connect();
  Sent sent = Send(line);
  if (sent == Sent::Failed && g_connected) { // the listener went away: once more on a new socket
    Disconnect();
    Connect();
    sent = Send(line);
  }
  if (sent == Sent::Taken)
    g_lost = 0;
  else if (sent == Sent::Full)
    ++g_lost;
  else
    Disconnect(); // no system log runs: the line goes nowhere, as syslog(3) lets it
  errno = saved;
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
