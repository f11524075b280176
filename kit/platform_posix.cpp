// Console, clock, environment and process services on a Linux host. The board
// hands the caller over as standard input and output: a terminal (put into raw
// mode for the whole call) or a pipe or socket (read as it comes); or, by a
// DOOR32.SYS, as a socket of its own (ConsoleUseSocket). Bytes pass as they
// are; how they are spoken is the line layer's (kit/line.h).
//
// The flags, which the signal handlers read as the code does:
//   flag               set by                                read by
//   g_tty_raw          EnterRawMode, RestoreTerminal         RestoreTerminal
//   g_critical         EnterCritical, LeaveCritical          CallerGone, OnHangUpSignal
//   g_hangup_pending   OnHangUpSignal; CallerGone during     LeaveCritical, Terminate, LastWrite,
//                      a replace                             GatherOut, FlushOut, writes, drain
//   g_caller_gone      CallerGone                            GatherOut, FlushOut, LastWrite,
//                                                            drain, OnHangUpSignal
//   g_writing          SendGathered, OfferGathered           OnHangUpSignal
//   g_held             HoldOutput, ReleaseOutput, LetLocksGo Gather, FlushOut, OnHangUpSignal
//   g_out_len          Gather, the senders, RunErrorBecause  the senders
//   g_in_fd, g_out_fd  ConsoleUseSocket                      the reads, the writes, the drain
//   g_wrote_since_read WriteCallerBytes; the reads clear it  KeepLastOutputAlive
//   g_tick             OnTick (SIGALRM, under a silence      the waiting read
//                      limit); the waiting read clears it
//
// How the door ends, in this order:
//   normal end (Terminate): the locks go, the last write (what is gathered;
//     only offered when a hang-up came during a replace), what the caller
//     was shown logged, the drain, the terminal restored, the exit code.
//   hang-up (HangUp: a read found the end, a write found the line gone, the
//     caller was silent for the idle limit; OnHangUpSignal: SIGHUP,
//     SIGTERM): during a replace only noted, and the door ends as
//     LeaveCritical comes; else the locks go, what is gathered is offered
//     once without waiting, what was shown logged (not from the signal's
//     handler), the terminal restored, exit code 0; no drain: nobody reads.
//   run-time error (RunErrorBecause): the locks go, the last write (what is
//     gathered, the report behind it), the report logged, the drain, the
//     terminal restored, the error's code.
//   The drain (WaitOutputTaken) waits, at most kDrainMs, while the reader has
//     not taken what was written; on a terminal, where that cannot be seen,
//     it keeps the door alive kKeepAliveMs after output that came after the
//     last read. A hang-up ends either at once.
#include <fcntl.h>
#include <limits.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/local_time.h"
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

// ---- the caller's line: standard input and output, or the board's socket
volatile sig_atomic_t g_in_fd = STDIN_FILENO;
volatile sig_atomic_t g_out_fd = STDOUT_FILENO;

// ---- output gathered for the caller
// The buffer is static and its length changes only after the bytes are in
// it, so a hang-up signal can offer what is gathered without allocating.
char g_out[kOutLimit];
volatile sig_atomic_t g_out_len = 0;
// Bytes beyond the buffer that came while the lock was held; they go out
// after the buffer.
std::string g_out_more;
// A write to the caller is under way (a hang-up signal then leaves it be).
volatile sig_atomic_t g_writing = 0;
// Bytes went to the caller after the last read of the line.
volatile sig_atomic_t g_wrote_since_read = 0;

// ---- the caller's silence
// A tick of the interval timer came: a waiting read looks at the silence.
volatile sig_atomic_t g_tick = 0;
long g_silence_limit_us = 0; // 0: no limit
long g_last_input_us = 0;    // when the last byte came
// The locks of several nodes held now, and their descriptors.
constexpr int kMaxHeld = 4;
volatile sig_atomic_t g_held = 0;
int g_held_fd[kMaxHeld];

enum class Sent { Done, Gone, Failed };

// Writes the bytes to standard output, going on after a partial write, a
// signal that is no hang-up, and a full non-blocking line. Gone: the caller's
// line is gone (EPIPE, EIO, ECONNRESET) or a hang-up signal came while it
// waited; Failed: another error, in errno.
Sent WriteCallerBytes(const char *p, std::size_t left) {
  while (left > 0) {
    ssize_t w = write(g_out_fd, p, left);
    if (w < 0) {
      if (errno == EINTR) {
        // SIGHUP or SIGTERM during a replace: stop waiting for a line that
        // has stalled, so the replace can finish and the door end.
        if (g_hangup_pending)
          return Sent::Gone;
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        struct pollfd o = {g_out_fd, POLLOUT, 0};
        if (poll(&o, 1, -1) < 0 && errno == EINTR && g_hangup_pending)
          return Sent::Gone;
        continue;
      }
      if (errno == EPIPE || errno == EIO || errno == ECONNRESET)
        return Sent::Gone;
      return Sent::Failed;
    }
    g_wrote_since_read = 1;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  return Sent::Done;
}

// What is gathered, in one write (and one more for what the lock held back
// beyond the buffer), emptied whatever the outcome. A hang-up signal that
// comes meanwhile finds the bytes offered already.
Sent SendGathered() {
  g_writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Sent r = WriteCallerBytes(g_out, static_cast<std::size_t>(g_out_len));
  if (r == Sent::Done && !g_out_more.empty())
    r = WriteCallerBytes(g_out_more.data(), g_out_more.size());
  int e = errno;
  g_out_len = 0;
  g_out_more.clear();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_writing = 0;
  errno = e;
  return r;
}

// What is gathered, offered once without waiting for a line that has
// stalled: a few bytes at a time while the line takes them. Only
// async-signal-safe calls; a hang-up signal uses it.
void OfferGathered() {
  g_writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const char *p = g_out;
  std::size_t left = static_cast<std::size_t>(g_out_len);
  while (left > 0) {
    struct pollfd o = {g_out_fd, POLLOUT, 0};
    if (poll(&o, 1, 0) != 1 || (o.revents & POLLOUT) == 0)
      break;
    ssize_t w = write(g_out_fd, p, left < PIPE_BUF ? left : PIPE_BUF);
    if (w <= 0)
      break;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  g_out_len = 0;
  g_writing = 0;
}

// The program is ending: a lock it still holds goes first, so that its last
// write keeps no other node from saving. Only async-signal-safe calls.
// Lines for the system log about what the caller is being told, logged once
// it has been written (or could not be).
std::vector<std::string> g_log_after;

void LogWhatWasShown() {
  for (const std::string &line : std::exchange(g_log_after, {}))
    SystemLog(line);
}

void LetLocksGo() {
  for (int k = 0; k < g_held && k < kMaxHeld; ++k)
    close(g_held_fd[k]);
  g_held = 0;
}

// The last write of a program that ends, after the locks it held are gone:
// what is gathered, unless the caller's line is known to be gone. A hang-up
// signal that came during a save offers it without waiting on a line that
// may have stalled.
void LastWrite() {
  LetLocksGo();
  if (g_caller_gone)
    return;
  if (g_hangup_pending)
    OfferGathered();
  else
    (void)SendGathered();
}

// Bytes written to the caller's line (standard output, or the board's
// socket) that its reader has not taken yet, where the system tells: unread
// bytes in a pipe (FIONREAD works on the writing end too) and in a local
// socket (SIOCOUTQ: what the board's end has not read); on a network socket
// only the bytes not yet sent (SIOCOUTQNSD), since the kernel sends those
// already on their way, and repeats them, after the door has gone, and the
// peer's acknowledgement (which SIOCOUTQ waits for) can be a round trip and a
// delayed ACK away. -1 where it cannot tell. On a pseudo-terminal the slave
// side keeps no queue of its own: the bytes move at once into the master's
// input, which the slave's TIOCOUTQ, FIONREAD and tcdrain never see, so a
// terminal is -1 too.
int UntakenOutput() {
  struct stat st;
  if (fstat(g_out_fd, &st) != 0)
    return -1;
  int n = -1;
  if (S_ISFIFO(st.st_mode)) {
    if (ioctl(g_out_fd, FIONREAD, &n) != 0)
      return -1;
  } else if (S_ISSOCK(st.st_mode)) {
    int domain = -1;
    socklen_t len = sizeof domain;
    if (getsockopt(g_out_fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0)
      return -1;
    if (ioctl(g_out_fd, domain == AF_UNIX ? SIOCOUTQ : SIOCOUTQNSD, &n) != 0)
      return -1;
  }
  return n;
}

long MonotonicUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Waits at most wait_us for an end of the caller's line (its input or output
// hung up or in error; keys that come do not wake it) and counts the time off
// left_us: all of it when the wait ran out, whatever a clock that stands
// still says (a test's frozen clock), else what the clock says. True when the
// line has ended. Only async-signal-safe calls.
bool LineEndsWithin(long wait_us, long &left_us) {
  const long t0 = MonotonicUs();
  struct timespec t = {wait_us / 1000000, (wait_us % 1000000) * 1000};
  // POLLRDHUP shows a socket's peer gone.
  struct pollfd fds[2] = {{g_in_fd, POLLRDHUP, 0}, {g_out_fd, 0, 0}};
  int r = ppoll(fds, 2, &t, nullptr);
  const long waited = r == 0 ? wait_us : MonotonicUs() - t0;
  left_us -= waited > 0 ? waited : 1;
  if (r < 0 && errno != EINTR)
    return true;
  if (r > 0)
    for (const pollfd &f : fds)
      if (f.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))
        return true;
  return false;
}

// Some boards stop reading the door's output the moment it exits (WWIV 5's
// stdio pump does), so the door waits, at most kDrainMs, until its reader has
// taken all it wrote. The system wakes no writer when a reader takes bytes
// from a queue that was not full, so the door looks again after short waits
// that begin at a few microseconds (a reader that keeps up is seldom more
// behind) and grow to a millisecond or two. A hang-up ends the wait at once:
// the board closing the caller's input or its reading end, SIGHUP or SIGTERM
// (whose handler ends the door). Only async-signal-safe calls.
constexpr long kDrainMs = 2000;
constexpr long kDrainFirstLookUs = 10;
constexpr long kDrainLongestLookUs = 2000;
// On a terminal nothing tells the door what the board has read, and a board
// that pumps byte by byte and stops the moment the door has gone (WWIV 5's
// STDIO pump looks before each byte) loses what it had not read yet. So the
// last output, what came after the caller's last key, is kept alive this
// long: a few tenths of a second, where a pump moves a screen in
// milliseconds, and nothing at all where the call ended on a read.
constexpr long kKeepAliveMs = 250;
void KeepLastOutputAlive() {
  if (!g_wrote_since_read || !isatty(g_out_fd))
    return;
  long left_us = kKeepAliveMs * 1000;
  while (left_us > 0 && !g_hangup_pending)
    if (LineEndsWithin(left_us, left_us))
      return;
}

void WaitOutputTaken() {
  if (g_caller_gone || g_hangup_pending)
    return;
  const int untaken = UntakenOutput();
  if (untaken < 0)
    KeepLastOutputAlive();
  if (untaken <= 0)
    return;
  long left_us = kDrainMs * 1000;
  long look_us = kDrainFirstLookUs;
  // Waits this short are worth nothing with the default slack of 50 us.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  while (left_us > 0) {
    if (LineEndsWithin(left_us < look_us ? left_us : look_us, left_us))
      return;
    if (g_hangup_pending || UntakenOutput() <= 0)
      return;
    if (look_us < kDrainLongestLookUs)
      look_us *= 2;
  }
}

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
  // A write that was under way has offered its bytes already; a lock held
  // must not wait for the line.
  if (!g_writing && !g_held && !g_caller_gone)
    OfferGathered();
  RestoreTerminal();
  _exit(0);
}

// Descriptors 0 to 2 that are not open get /dev/null, so that no file the
// door opens takes their place and receives the caller's bytes: a standard
// output opened for reading only still refuses every write with EBADF.
void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    int got = open("/dev/null", (fd == 2 ? O_WRONLY : O_RDONLY));
    if (got >= 0 && got != fd) {
      close(got);
      return;
    }
  }
}

void EnterRawMode() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_tty) != 0)
    return;
  struct termios raw = g_saved_tty;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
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
  ReserveStandardDescriptors();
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

int ArgCount() { return g_argv == nullptr ? 0 : g_argc; }

std::string GetEnv(const char *name) {
  const char *v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

void Terminate(int code) {
  LetLocksGo();
  if (g_hangup_pending)
    LastWrite();
  else
    FlushOut(); // a failure here is reported as any other
  LogWhatWasShown();
  WaitOutputTaken();
  RestoreTerminal();
  _exit(code);
}

// The caller is gone: what is gathered is still offered once, so a script
// that closed its input early sees all that came before; a failure is no
// matter.
void HangUp() {
  LastWrite();
  LogWhatWasShown();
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
  SystemLogReport(report, why); // once the caller has the report
  LetLocksGo();
  // Best effort: the report may be about standard output itself. It goes in
  // the same write as what was gathered before it when it fits.
  std::size_t len = static_cast<std::size_t>(g_out_len);
  if (g_out_more.empty() && len + report.size() <= kOutLimit) {
    std::memcpy(g_out + len, report.data(), report.size());
    std::atomic_signal_fence(std::memory_order_release);
    g_out_len = static_cast<sig_atomic_t>(len + report.size());
  } else {
    g_out_more += report;
  }
  LastWrite();
  LogWhatWasShown();
  WaitOutputTaken();
  RestoreTerminal();
  _exit(code);
}

void SystemLogReport(std::string_view shown, std::string_view why) {
  SystemLogAfterOutput(ReportLogLine(shown, why));
}

void SystemLogAfterOutput(std::string line) { g_log_after.push_back(std::move(line)); }

namespace {

// Adds the bytes to what is gathered, sending when the buffer is full.
void Gather(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t len = static_cast<std::size_t>(g_out_len);
    if (!g_out_more.empty() || len == kOutLimit) {
      if (g_held) {
        g_out_more.append(bytes); // only what a save prints under the lock
        return;
      }
      FlushOut();
      continue;
    }
    std::size_t n = std::min(kOutLimit - len, bytes.size());
    std::memcpy(g_out + len, bytes.data(), n);
    std::atomic_signal_fence(std::memory_order_release); // the bytes before the length
    g_out_len = static_cast<sig_atomic_t>(len + n);
    bytes.remove_prefix(n);
  }
}

} // namespace

void GatherOut(std::string_view bytes) {
  // Nothing more once the caller is gone or has hung up during a save.
  if (g_caller_gone || g_hangup_pending)
    return;
  Gather(bytes);
}

void FlushOut() {
  // A hang-up during a save leaves what is gathered to the end of the door.
  if (g_held || g_caller_gone || g_hangup_pending)
    return;
  if (g_out_len != 0 || !g_out_more.empty()) {
    Sent r = SendGathered();
    if (r == Sent::Gone)
      CallerGone();
    else if (r == Sent::Failed)
      RunError(errno);
  }
  LogWhatWasShown();
}

void HoldOutput(int lock_fd) {
  if (g_held < kMaxHeld)
    g_held_fd[g_held] = lock_fd;
  g_held = g_held + 1;
}

void ReleaseOutput(int lock_fd) {
  if (g_held == 0)
    return;
  int n = g_held < kMaxHeld ? g_held : kMaxHeld;
  for (int k = 0; k < n; ++k) {
    if (g_held_fd[k] == lock_fd) {
      g_held_fd[k] = g_held_fd[n - 1];
      break;
    }
  }
  g_held = g_held - 1;
  // More than the buffer holds came under the lock: it goes now.
  if (g_held == 0 && !g_out_more.empty())
    FlushOut();
}

namespace {

// After a tick: whether the caller has been silent for the limit.
bool CallerSilent() {
  if (!g_tick)
    return false;
  g_tick = 0;
  return g_silence_limit_us > 0 && MonotonicUs() - g_last_input_us >= g_silence_limit_us;
}

void OnTick(int) { g_tick = 1; }

// One read of the caller's line as it comes; kConsoleEnd at its end.
long ReadLine(std::uint8_t *buf, std::size_t size, bool wait) {
  const int fd = g_in_fd;
  for (;;) {
    if (!wait) {
      // A read that must not wait asks first: standard input is usually in
      // blocking mode, and it is shared with the board, so it stays that way.
      struct pollfd p = {fd, POLLIN, 0};
      int r = poll(&p, 1, 0);
      if (r < 0 && errno == EINTR)
        continue;
      if (r < 0 || (p.revents & POLLNVAL))
        return kConsoleEnd;
      if (r == 0)
        return 0;
    }
    ssize_t n = read(fd, buf, size);
    if (n > 0) {
      g_wrote_since_read = 0;
      if (g_silence_limit_us > 0)
        g_last_input_us = MonotonicUs();
      return static_cast<long>(n);
    }
    if (n < 0 && errno == EINTR) {
      if (wait && CallerSilent())
        return kConsoleSilent;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A board may hand over a socket in non-blocking mode.
      if (!wait)
        return 0;
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR)
        return kConsoleEnd;
      if (CallerSilent())
        return kConsoleSilent;
      continue;
    }
    return kConsoleEnd; // end of file, EIO from a closed terminal, a reset socket
  }
}

} // namespace

long ConsoleRead(std::uint8_t *buf, std::size_t size, bool wait) {
  if (wait)
    FlushOut(); // the caller sees all that came before the wait
  return ReadLine(buf, size, wait);
}

namespace {

// What a descriptor that is no socket is, for the sysop's log.
const char *KindOfFile(int fd, mode_t mode) {
  if (S_ISREG(mode))
    return "a file";
  if (S_ISDIR(mode))
    return "a directory";
  if (S_ISFIFO(mode))
    return "a pipe";
  if (S_ISCHR(mode))
    return isatty(fd) ? "a terminal" : "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  return "no socket";
}

// Why fd cannot carry a call, or "" when it can: only a connected stream
// socket does. A listening socket, a datagram socket or a socket never
// connected would take the door's output nowhere (or end it with a write
// error the caller never sees).
std::string WhyNoCallerSocket(int fd) {
  const std::string d = "descriptor " + std::to_string(fd);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0)
    return d + " is not open";
  if (!S_ISSOCK(st.st_mode))
    return d + " is " + KindOfFile(fd, st.st_mode) + ", not a socket";
  int type = 0;
  socklen_t len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0)
    return d + " is a socket whose type cannot be read (" + std::strerror(errno) + ")";
  if (type != SOCK_STREAM)
    return d + " is a " +
           (type == SOCK_DGRAM       ? "datagram"
            : type == SOCK_SEQPACKET ? "sequenced-packet"
                                     : "raw") +
           " socket, not a stream socket";
  int listening = 0;
  len = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening != 0)
    return d + " is a listening socket, not a connection";
  struct sockaddr_storage peer;
  socklen_t peer_len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<struct sockaddr *>(&peer), &peer_len) != 0)
    return d + " is a stream socket that is not connected (or whose caller is gone already)";
  return "";
}

} // namespace

bool DescriptorIsSocket(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// The silence is looked at on the ticks of an interval timer, a sixtieth of
// the limit apart (from 100 ms to a minute): no system call per key, and a
// signal a waiting read wakes for, with no SA_RESTART, where every other
// system call of the door goes on after a signal as it does after SIGHUP.
void ConsoleSilenceLimit(long ms) {
  g_silence_limit_us = ms > 0 ? ms * 1000 : 0;
  g_last_input_us = MonotonicUs();
  g_tick = 0;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnTick;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  const long tick_us = std::clamp(g_silence_limit_us / 60, 100000L, 60000000L);
  struct itimerval it = {{0, 0}, {0, 0}};
  if (g_silence_limit_us > 0)
    it.it_interval = it.it_value = {tick_us / 1000000, tick_us % 1000000};
  setitimer(ITIMER_REAL, &it, nullptr);
}

bool ConsoleUseSocket(int fd, std::string &why) {
  why = WhyNoCallerSocket(fd);
  if (!why.empty())
    return false;
  g_in_fd = fd;
  g_out_fd = fd;
  // Standard input is the board's own terminal now (wwivd's, under WWIV's
  // DOOR32 mode): it goes back as it was, not raw for the rest of the call.
  RestoreTerminal();
  return true;
}

long ConsoleReadWithin(std::uint8_t *buf, std::size_t size, int &ms_left) {
  FlushOut();
  for (;;) {
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    struct pollfd p = {g_in_fd, POLLIN, 0};
    int r = poll(&p, 1, ms_left > 0 ? ms_left : 0);
    int e = errno;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    // A poll that timed out waited all of it, whatever a clock that stands
    // still says; a wake-up costs at least a millisecond.
    long waited = (t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000;
    waited = r == 0 ? ms_left : waited < 1 ? 1 : waited;
    ms_left = waited >= ms_left ? 0 : ms_left - static_cast<int>(waited);
    if (r < 0 && e == EINTR)
      continue;
    if (r < 0 || (p.revents & POLLNVAL))
      return kConsoleEnd;
    if (r == 0)
      return 0;
    ssize_t n = read(g_in_fd, buf, size);
    if (n > 0) {
      g_wrote_since_read = 0;
      if (g_silence_limit_us > 0)
        g_last_input_us = MonotonicUs();
      return static_cast<long>(n);
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
      continue;
    return kConsoleEnd;
  }
}

DateParts GetDate() {
  struct tm t;
  LocalTime(time(nullptr), t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday};
}

TimeParts GetTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  LocalTime(ts.tv_sec, t);
  return {t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ts.tv_nsec / 10000000)};
}
