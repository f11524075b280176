#include "support/pty_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

void SetFdFlags(int fd, bool nonblock) {
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  if (nonblock)
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A login leaves the terminal cooked: echo, line editing and signal keys on,
// CR turned into LF on input, LF sent as CR LF on output.
void MakeCooked(int slave) {
  termios tio{};
  if (tcgetattr(slave, &tio) != 0)
    return;
  tio.c_iflag |= ICRNL | IXON;
  tio.c_iflag &= ~(INLCR | IGNCR);
  tio.c_oflag |= OPOST | ONLCR;
  tio.c_lflag |= ECHO | ECHOE | ECHOK | ICANON | ISIG | IEXTEN;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &tio);
}

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Every process still alive in session sid (not yet a zombie), from /proc.
std::vector<pid_t> SessionMembers(pid_t sid) {
  std::vector<pid_t> found;
  DIR *proc = opendir("/proc");
  if (proc == nullptr)
    return found;
  while (dirent *e = readdir(proc)) {
    char *endp = nullptr;
    long pid = std::strtol(e->d_name, &endp, 10);
    if (pid <= 0 || *endp != '\0')
      continue;
    std::string path = std::string("/proc/") + e->d_name + "/stat";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
      continue;
    buf[n] = '\0';
    // "pid (comm) state ppid pgrp session ...": comm may hold blanks and parentheses.
    char *p = std::strrchr(buf, ')');
    if (p == nullptr)
      continue;
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0;
    if (std::sscanf(p + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) != 4)
      continue;
    if (session == sid && state != 'Z' && state != 'X')
      found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

} // namespace

PtySession::PtySession(const ProgramOptions &opts) {
  if (opts.Argv.empty()) {
    ADD_FAILURE() << "PtySession: no program given";
    return;
  }
  const ChildExec exec(opts);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(opts.Cols);
  ws.ws_row = static_cast<unsigned short>(opts.Rows);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "PtySession: openpty: " << std::strerror(errno);
    master_ = -1;
    return;
  }
  SetFdFlags(master_, true);
  SetFdFlags(slave, false);
  MakeCooked(slave);

  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "PtySession: fork: " << std::strerror(errno);
    close(slave);
    close(master_);
    master_ = -1;
    return;
  }
  if (pid_ == 0) {
    // The child: its own session, with the terminal as controlling terminal
    // and as standard input, output and error, and nothing else open.
    setsid();
    int s = fcntl(slave, F_DUPFD, 3); // above 2, so that dup2 below never is a no-op
    if (s < 0 || ioctl(s, TIOCSCTTY, 0) != 0)
      _exit(127);
    dup2(s, 0);
    dup2(s, 1);
    dup2(s, 2);
    exec.Run();
  }
  close(slave);
  pidfd_ = PidfdOpen(pid_);
}

PtySession::~PtySession() {
  KillAll();
  if (master_ >= 0)
    close(master_);
  if (pidfd_ >= 0)
    close(pidfd_);
}

void PtySession::KillAll() {
  if (pid_ <= 0)
    return;
  // While the child is not reaped its number cannot name anyone else's group
  // or session, so the whole run can be killed by it.
  if (!reaped_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
  }
  // Grandchildren that moved to a group of their own are still in the session.
  for (int round = 0; round < 20; ++round) {
    std::vector<pid_t> rest = SessionMembers(pid_);
    if (rest.empty())
      break;
    for (pid_t p : rest)
      kill(p, SIGKILL);
    if (round > 0)
      poll(nullptr, 0, 5); // killed processes take a moment to become zombies
  }
  ReapIfEnded(true);
}

void PtySession::ReapIfEnded(bool block) const {
  if (reaped_ || pid_ <= 0)
    return;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_)
    return;
  reaped_ = true;
  exit_code_ = ExitCode(status);
}

void PtySession::ReadAvailable() {
  if (master_ < 0 || master_eof_)
    return;
  // EIO: every holder of the terminal's other side has closed it.
  if (!ReadWhatIsThere(master_, output_))
    master_eof_ = true;
}

bool PtySession::PollOnce(int timeout_ms) {
  pollfd fds[2];
  int nfds = 0;
  int master_at = -1, pidfd_at = -1;
  if (master_ >= 0 && !master_eof_) {
    master_at = nfds;
    fds[nfds++] = pollfd{master_, POLLIN, 0};
  }
  if (pidfd_ >= 0 && !reaped_) {
    pidfd_at = nfds;
    fds[nfds++] = pollfd{pidfd_, POLLIN, 0};
  }
  if (nfds == 0)
    return false;
  int r = poll(fds, static_cast<nfds_t>(nfds), timeout_ms);
  if (r < 0)
    return errno == EINTR;
  if (master_at >= 0 && fds[master_at].revents != 0) {
    std::size_t before = output_.size();
    ReadAvailable();
    // A hang-up with nothing left to read is the end, also where a kernel
    // reports it as EAGAIN instead of EIO; polling on would only spin.
    if ((fds[master_at].revents & (POLLHUP | POLLERR)) && output_.size() == before)
      master_eof_ = true;
  }
  if (pidfd_at >= 0 && fds[pidfd_at].revents != 0)
    ReapIfEnded(false);
  return true;
}

bool PtySession::Send(std::string_view bytes) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (master_ < 0)
      return false;
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return false;
    // The program's input is full: take its output meanwhile, so that a
    // program blocked on writing can go on and read.
    int left = MsLeft(end);
    if (left == 0)
      return false;
    pollfd fd{master_, POLLOUT | POLLIN, 0};
    if (poll(&fd, 1, left) < 0 && errno != EINTR)
      return false;
    if (fd.revents & POLLIN)
      ReadAvailable();
    if ((fd.revents & (POLLHUP | POLLERR)) && !(fd.revents & POLLOUT))
      return false;
  }
  return true;
}

std::size_t PtySession::Find(std::string_view needle, std::size_t from) const {
  if (from > output_.size())
    return std::string::npos;
  std::size_t at = output_.find(needle, from);
  return at == std::string::npos ? at : at + needle.size();
}

bool PtySession::WaitFor(std::string_view needle, std::chrono::milliseconds deadline,
                         std::size_t from) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    ReadAvailable();
    if (Find(needle, from) != std::string::npos)
      return true;
    if (master_ < 0 || master_eof_)
      return false;
    int left = MsLeft(end);
    if (left == 0)
      return false;
    PollOnce(left);
  }
}

const std::string &PtySession::Output() const { return output_; }

int PtySession::WaitExit(std::chrono::milliseconds deadline) {
  if (pid_ <= 0)
    return -1;
  const auto end = Clock::now() + deadline;
  while (!reaped_) {
    ReapIfEnded(false);
    if (reaped_)
      break;
    int left = MsLeft(end);
    if (left == 0) {
      ReadAvailable();
      return -1;
    }
    if (pidfd_ >= 0) {
      PollOnce(left);
    } else if (!PollOnce(left < 20 ? left : 20)) {
      // No pidfd on this kernel and no terminal to wait on: the child's end
      // can only be seen by asking now and then.
      poll(nullptr, 0, left < 20 ? left : 20);
    }
  }
  // The child's last bytes may still be on their way through the terminal:
  // read until its other side is closed (EIO). A grandchild that keeps it open
  // bounds this by a second.
  const auto drain_end = std::min(end, Clock::now() + std::chrono::seconds(1));
  while (master_ >= 0 && !master_eof_) {
    int left = MsLeft(drain_end);
    if (left == 0) {
      ReadAvailable();
      break;
    }
    PollOnce(left);
  }
  return exit_code_;
}

void PtySession::CloseMaster() {
  if (master_ < 0)
    return;
  ReadAvailable();
  close(master_);
  master_ = -1;
}

void PtySession::Signal(int sig) {
  ReapIfEnded(false);
  if (pid_ > 0 && !reaped_)
    kill(pid_, sig);
}

bool PtySession::TerminalModes(termios &out) const {
  return master_ >= 0 && tcgetattr(master_, &out) == 0;
}

pid_t PtySession::Pid() const { return pid_; }

int PtySession::PumpBytesUntilExit(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (master_ >= 0 && !master_eof_ && !Exited()) {
    if (MsLeft(end) == 0)
      return -1;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(master_, &readable);
    timeval tv = {0, 10000};
    if (select(master_ + 1, &readable, nullptr, nullptr, &tv) <= 0 || Exited())
      continue;
    char c;
    ssize_t n = read(master_, &c, 1);
    if (n == 1)
      output_.push_back(c);
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      master_eof_ = true;
  }
  ReapIfEnded(true);
  return exit_code_;
}

bool PtySession::Exited() const {
  ReapIfEnded(false);
  return reaped_;
}

std::string PtySession::Transcript() const { return Escape(output_); }

::testing::AssertionResult WaitedFor(PtySession &s, std::string_view needle,
                                     std::chrono::milliseconds deadline, std::size_t from) {
  if (s.WaitFor(needle, deadline, from))
    return ::testing::AssertionSuccess();
  std::string shown;
  std::string_view out = s.Output();
  std::size_t line_start = 0;
  for (std::size_t i = 0; i <= out.size(); ++i) {
    if (i == out.size() || out[i] == '\n') {
      std::size_t end = i == out.size() ? i : i + 1;
      shown += "  | " + Escape(out.substr(line_start, end - line_start)) + "\n";
      line_start = end;
    }
  }
  auto result = ::testing::AssertionFailure();
  result << "no \"" << Escape(needle) << "\" at or after byte " << from << " within "
         << deadline.count() << " ms; the program "
         << (s.Exited()
                 ? "ended with code " + std::to_string(s.WaitExit(std::chrono::milliseconds(0)))
                 : std::string("still runs"))
         << "; " << out.size() << " bytes of output:\n"
         << shown;
  return result;
}
