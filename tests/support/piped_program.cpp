#include "support/piped_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

using Clock = std::chrono::steady_clock;

PipedProgram::PipedProgram(const ProgramOptions &opts, OutputMode mode) {
  const ChildExec exec(opts);
  // A program that ends early leaves input unread: the test must not die of it.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2] = {-1, -1}, err[2] = {-1, -1};
  socket_ = mode == OutputMode::Socket;
  if (socket_) {
    // The program's end serves as both its standard input and output, the
    // test's end as both in_ and out_fd_.
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      ADD_FAILURE() << "PipedProgram: socketpair: " << std::strerror(errno);
      return;
    }
    in[0] = sv[1];
    in[1] = sv[0];
    out[0] = fcntl(sv[0], F_DUPFD_CLOEXEC, 0);
    out[1] = fcntl(sv[1], F_DUPFD_CLOEXEC, 0);
  } else if (pipe2(in, O_CLOEXEC) != 0 ||
             (mode != OutputMode::Closed && pipe2(out, O_CLOEXEC) != 0) ||
             (mode == OutputMode::SeparateErrors && pipe2(err, O_CLOEXEC) != 0)) {
    ADD_FAILURE() << "PipedProgram: pipe: " << std::strerror(errno);
    return;
  }
  if (mode == OutputMode::BrokenPipe) {
    close(out[0]);
    out[0] = -1;
  }
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "PipedProgram: fork: " << std::strerror(errno);
    return;
  }
  if (pid_ == 0) {
    setpgid(0, 0);
    dup2(in[0], 0);
    if (mode == OutputMode::Closed)
      close(1);
    else
      dup2(out[1], 1);
    dup2(mode == OutputMode::PipeAndErrors    ? out[1]
         : mode == OutputMode::SeparateErrors ? err[1]
                                              : devnull,
         2);
    exec.Run();
  }
  close(devnull);
  close(in[0]);
  if (out[1] >= 0)
    close(out[1]);
  if (err[1] >= 0)
    close(err[1]);
  err_fd_ = err[0];
  if (err_fd_ >= 0)
    fcntl(err_fd_, F_SETFL, fcntl(err_fd_, F_GETFL) | O_NONBLOCK);
  in_ = in[1];
  fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
  out_fd_ = out[0];
  if (out_fd_ >= 0)
    fcntl(out_fd_, F_SETFL, fcntl(out_fd_, F_GETFL) | O_NONBLOCK);
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

PipedProgram::~PipedProgram() {
  if (pid_ > 0 && !reaped_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_fd_, err_fd_, pidfd_})
    if (fd >= 0)
      close(fd);
}

bool PipedProgram::Send(std::string_view bytes, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!bytes.empty()) {
    if (in_ < 0)
      return false;
    ssize_t n = write(in_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return false; // EPIPE: the program has closed its input
    // The input is full: take the output meanwhile, so that a program blocked
    // on writing can go on and read.
    int left = MsLeft(end);
    if (left == 0)
      return false;
    pollfd fds[3] = {{in_, POLLOUT, 0},
                     {out_fd_ >= 0 && reading_ ? out_fd_ : -1, POLLIN, 0},
                     {err_fd_, POLLIN, 0}};
    if (poll(fds, 3, left) < 0 && errno != EINTR)
      return false;
    if (fds[2].revents & (POLLIN | POLLHUP))
      ReadErrors();
    if ((fds[1].revents & (POLLIN | POLLHUP)) && !ReadWhatIsThere(out_fd_, out_)) {
      close(out_fd_);
      out_fd_ = -1;
    }
    if ((fds[0].revents & POLLERR) != 0)
      return false;
  }
  return true;
}

bool PipedProgram::WaitInputRead(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    // A socket tells what the program has not taken yet from the sending side.
    int unread = -1;
    if (in_ < 0 || ioctl(in_, socket_ ? TIOCOUTQ : FIONREAD, &unread) != 0)
      return false;
    if (unread == 0)
      return true;
    if (reaped_)
      return false;
    int left = MsLeft(end);
    if (left == 0)
      return false;
    // Nothing tells when a pipe has been read: look again soon.
    PollOnce(std::min(left, 1));
  }
}

void PipedProgram::CloseInput() {
  if (in_ >= 0 && socket_)
    shutdown(in_, SHUT_WR); // out_fd_ keeps the socket open
  if (in_ >= 0)
    close(in_);
  in_ = -1;
}

bool PipedProgram::FillOutput(std::size_t room) {
  // A second opening of the door's end, non-blocking for the test alone (the
  // flag of the door's own descriptor stays as it is).
  std::string path = "/proc/" + std::to_string(pid_) + "/fd/1";
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  std::string block(4096, 'z');
  if (room > 0) {
    // The pipe keeps its bytes in pages and adds a small write to the last
    // one when it fits, so the bytes written are all that counts.
    int size = fcntl(fd, F_GETPIPE_SZ);
    bool ok = size > 0 && static_cast<std::size_t>(size) > room;
    for (std::size_t left = ok ? static_cast<std::size_t>(size) - room : 0; ok && left > 0;) {
      ssize_t w = write(fd, block.data(), std::min(left, block.size()));
      ok = w > 0;
      if (ok)
        left -= static_cast<std::size_t>(w);
    }
    close(fd);
    return ok;
  }
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "z", 1) > 0) {
  }
  bool full = errno == EAGAIN;
  close(fd);
  return full;
}

void PipedProgram::Signal(int sig) {
  if (pid_ > 0 && !reaped_)
    kill(pid_, sig);
}

void PipedProgram::CloseOutput() {
  if (out_fd_ >= 0)
    close(out_fd_);
  out_fd_ = -1;
}

// Waits for output or the door's end once; false when there is nothing left
// to wait on or the time is up.
bool PipedProgram::PollOnce(int timeout_ms) {
  pollfd fds[3];
  nfds_t n = 0;
  const bool read_out = out_fd_ >= 0 && reading_;
  if (read_out)
    fds[n++] = pollfd{out_fd_, POLLIN, 0};
  if (err_fd_ >= 0)
    fds[n++] = pollfd{err_fd_, POLLIN, 0};
  if (pidfd_ >= 0 && !reaped_)
    fds[n++] = pollfd{pidfd_, POLLIN, 0};
  if (n == 0 && reaped_)
    return false;
  // Without a pidfd the program's end is only seen by asking now and then.
  int r = poll(n == 0 ? nullptr : fds, n, pidfd_ >= 0 ? timeout_ms : std::min(timeout_ms, 10));
  if (r < 0 && errno != EINTR)
    return false;
  if (read_out && !ReadWhatIsThere(out_fd_, out_)) {
    close(out_fd_);
    out_fd_ = -1;
  }
  ReadErrors();
  if (!reaped_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      code_ = ExitCode(status);
    }
  }
  return true;
}

bool PipedProgram::WaitFor(std::string_view needle, std::chrono::milliseconds deadline,
                           std::size_t from) {
  const auto end = Clock::now() + deadline;
  while (out_.find(needle, from) == std::string::npos) {
    int left = MsLeft(end);
    if (left == 0 || out_fd_ < 0 || !reading_ || !PollOnce(left))
      return out_.find(needle, from) != std::string::npos;
  }
  return true;
}

int PipedProgram::PumpUntilExit(std::chrono::milliseconds pause, std::size_t chunk,
                                std::chrono::milliseconds deadline) {
  if (pid_ <= 0)
    return -1;
  const auto end = Clock::now() + deadline;
  std::string buf(chunk, '\0');
  while (!reaped_) {
    if (MsLeft(end) == 0)
      return WaitExit(std::chrono::milliseconds(0));
    poll(nullptr, 0, static_cast<int>(pause.count()));
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      code_ = ExitCode(status);
      break;
    }
    if (out_fd_ < 0)
      continue;
    ssize_t n = read(out_fd_, buf.data(), buf.size());
    if (n > 0)
      out_.append(buf.data(), static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      CloseOutput();
  }
  ReadErrors();
  return code_;
}

int PipedProgram::WaitExit(std::chrono::milliseconds deadline) {
  if (pid_ <= 0)
    return -1;
  const auto end = Clock::now() + deadline;
  while (!reaped_) {
    int left = MsLeft(end);
    if (left == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
      code_ = -1;
      break;
    }
    PollOnce(left);
  }
  // The program has ended: what it wrote is all in the pipe now.
  if (out_fd_ >= 0 && reading_)
    ReadWhatIsThere(out_fd_, out_);
  ReadErrors();
  return code_;
}

void PipedProgram::ReadErrors() {
  if (err_fd_ >= 0 && !ReadWhatIsThere(err_fd_, err_)) {
    close(err_fd_);
    err_fd_ = -1;
  }
}

PipedRun RunPiped(const ProgramOptions &opts, std::string_view input, OutputMode mode) {
  PipedProgram d(opts, mode);
  d.Send(input);
  d.CloseInput();
  int code = d.WaitExit();
  return {code, d.Output(), d.Errors()};
}

long PipedProgram::PeakKb() const {
  if (pid_ <= 0 || reaped_)
    return -1;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}
