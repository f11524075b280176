// Console, clock, environment and process services on a Linux host. The board
// hands the caller over as standard input and output: a terminal (put into raw
// mode for the whole call) or a pipe or socket (read as it comes).
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/system_log.h"
#include "kit/platform.h"

namespace {

int g_argc = 0;
char **g_argv = nullptr;
struct termios g_saved_tty;
volatile sig_atomic_t g_tty_raw = 0;
volatile sig_atomic_t g_critical = 0;
volatile sig_atomic_t g_hangup_pending = 0;
// The caller's line is gone: nothing more is written, and the door ends as
// soon as the record replace under way is done.
volatile sig_atomic_t g_caller_gone = 0;

// A hang-up inside a replace waits for its end; outside one it ends the door.
void CallerGone() {
  g_caller_gone = 1;
  if (g_critical) {
    g_hangup_pending = 1;
    return;
  }
  HangUp();
}

void RestoreTerminal() {
  if (g_tty_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
    g_tty_raw = 0;
  }
}

void OnHangUpSignal(int) {
  if (g_critical) {
    g_hangup_pending = 1; // finish the replace under way first
    return;
  }
  RestoreTerminal();
  _exit(0);
}

void EnterRawMode() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_tty) != 0)
    return;
  struct termios raw = g_saved_tty;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
    g_tty_raw = 1;
}

} // namespace

void PlatformStart(int argc, char **argv) {
  g_argc = argc;
  g_argv = argv;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnHangUpSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A caller who is gone shows as EPIPE on the next write, not as a signal.
  signal(SIGPIPE, SIG_IGN);
  EnterRawMode();
  std::atexit(RestoreTerminal);
}

std::string ArgStr(int n) {
  if (n < 0 || n >= g_argc || g_argv == nullptr || g_argv[n] == nullptr)
    return {};
  return g_argv[n];
}

std::string GetEnv(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

void Terminate(int code) {
  RestoreTerminal();
  _exit(code);
}

void HangUp() {
  RestoreTerminal();
  _exit(0);
}

void EnterCritical() { g_critical = 1; }

void LeaveCritical() {
  g_critical = 0;
  if (g_hangup_pending)
    HangUp();
}

void RunError(int code, const char *file, int line) { RunErrorBecause(code, {}, file, line); }

void RunErrorBecause(int code, std::string_view why, const char *file, int line) {
  std::string report = RunErrorLine(code, file, line);
  SystemLogReport(report, why);
  // Best effort: the report may be about standard output itself.
  for (std::size_t done = 0; done < report.size();) {
    ssize_t w = write(STDOUT_FILENO, report.data() + done, report.size() - done);
    if (w <= 0) {
      if (w < 0 && errno == EINTR)
        continue;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  Terminate(code);
}

void SystemLogReport(std::string_view shown, std::string_view why) {
  SystemLog(ReportLogLine(shown, why));
}

void WriteOut(std::string_view bytes) {
  const char *p = bytes.data();
  std::size_t left = bytes.size();
  if (g_hangup_pending)
    g_caller_gone = 1; // hung up during a replace: nothing more goes out
  while (left > 0 && !g_caller_gone) {
    ssize_t w = write(STDOUT_FILENO, p, left);
    if (w < 0) {
      if (errno == EINTR) {
        // SIGHUP or SIGTERM during a replace: stop waiting for a line that
        // has stalled, so the replace can finish and the door end.
        if (g_hangup_pending)
          CallerGone();
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        struct pollfd o = {STDOUT_FILENO, POLLOUT, 0};
        if (poll(&o, 1, -1) < 0 && errno == EINTR && g_hangup_pending)
          CallerGone();
        continue;
      }
      if (errno == EPIPE || errno == EIO || errno == ECONNRESET) {
        CallerGone(); // the caller's line is gone
        continue;
      }
      RunError(errno);
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
}

long ConsoleRead(std::uint8_t *buf, std::size_t size, bool wait) {
  for (;;) {
    if (!wait) {
      // A read that must not wait asks first: standard input is usually in
      // blocking mode, and it is shared with the board, so it stays that way.
      struct pollfd p = {STDIN_FILENO, POLLIN, 0};
      int r = poll(&p, 1, 0);
      if (r < 0 && errno == EINTR)
        continue;
      if (r < 0 || (p.revents & POLLNVAL))
        return kConsoleEnd;
      if (r == 0)
        return 0;
    }
    ssize_t n = read(STDIN_FILENO, buf, size);
    if (n > 0)
      return static_cast<long>(n);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A board may hand over a socket in non-blocking mode.
      if (!wait)
        return 0;
      struct pollfd p = {STDIN_FILENO, POLLIN, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR)
        return kConsoleEnd;
      continue;
    }
    return kConsoleEnd; // end of file, EIO from a closed terminal, a reset socket
  }
}

DateParts GetDate() {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday};
}

TimeParts GetTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  localtime_r(&ts.tv_sec, &t);
  return {t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ts.tv_nsec / 10000000)};
}
