#include "support/system_log.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef BRAVIK_PRIVATE_SYSLOG
#error "BRAVIK_PRIVATE_SYSLOG names the private_syslog program"
#endif

namespace {

bool AllDigits(std::string_view s) {
  if (s.empty())
    return false;
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  return true;
}

std::string Probe() {
  if (geteuid() != 0)
    return "needs root to mount a socket over /dev/log";
  if (access(BRAVIK_PRIVATE_SYSLOG, X_OK) != 0)
    return std::string(BRAVIK_PRIVATE_SYSLOG) + ": " + std::strerror(errno);
  pid_t pid = fork();
  if (pid < 0)
    return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0)
      _exit(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(errno);
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status))
    return "the probe of a mount namespace did not end";
  if (WEXITSTATUS(status) != 0)
    return std::string("a mount namespace of its own: ") + std::strerror(WEXITSTATUS(status));
  return {};
}

} // namespace

SystemLogLine ParseSystemLogLine(std::string_view d) {
  SystemLogLine l;
  l.Raw = d;
  l.Text = d;
  // "<PRI>" then the 15 characters of "Mmm dd hh:mm:ss" and a blank.
  std::size_t gt = d.find('>');
  if (d.empty() || d[0] != '<' || gt == std::string_view::npos || !AllDigits(d.substr(1, gt - 1)))
    return l;
  std::string_view rest = d.substr(gt + 1);
  if (rest.size() < 16 || rest[15] != ' ')
    return l;
  rest.remove_prefix(16);
  std::size_t colon = rest.find(": ");
  if (colon == std::string_view::npos)
    return l;
  std::string_view tag = rest.substr(0, colon);
  int pid = 0;
  if (std::size_t br = tag.find('['); br != std::string_view::npos && tag.back() == ']') {
    std::string_view digits = tag.substr(br + 1, tag.size() - br - 2);
    if (!AllDigits(digits))
      return l;
    pid = std::atoi(std::string(digits).c_str());
    tag = tag.substr(0, br);
  }
  l.Priority = std::atoi(std::string(d.substr(1, gt - 1)).c_str());
  l.Ident = tag;
  l.Pid = pid;
  l.Text = rest.substr(colon + 2);
  return l;
}

std::string SystemLogCaptureUnavailable() {
  static const std::string why = Probe();
  return why;
}

SystemLogCapture::SystemLogCapture(bool listening) {
  const char *tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/bravik-syslog-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "SystemLogCapture: mkdtemp: " << std::strerror(errno);
    return;
  }
  dir_ = templ;
  // Where private_syslog shows the real /dev when it makes one of its own.
  if (mkdir((dir_ + "/dev").c_str(), 0700) != 0)
    ADD_FAILURE() << "SystemLogCapture: mkdir: " << std::strerror(errno);
  const std::string path = dir_ + "/log";
  if (!listening) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
      ADD_FAILURE() << "SystemLogCapture: " << path << ": " << std::strerror(errno);
    else
      close(fd);
    return;
  }
  sock_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    ADD_FAILURE() << "SystemLogCapture: socket path too long: " << path;
    return;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (sock_ < 0 || bind(sock_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ADD_FAILURE() << "SystemLogCapture: socket " << path << ": " << std::strerror(errno);
    return;
  }
  // Any user the program runs as may send; the directory is the test's alone.
  chmod(path.c_str(), 0666);
  if (pipe2(stop_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "SystemLogCapture: pipe: " << std::strerror(errno);
    return;
  }
  reader_ = std::thread([this] { ReadLoop(); });
}

SystemLogCapture::~SystemLogCapture() {
  if (reader_.joinable()) {
    char b = 0;
    ssize_t w = write(stop_[1], &b, 1);
    (void)w;
    reader_.join();
  }
  for (int fd : {sock_, stop_[0], stop_[1]})
    if (fd >= 0)
      close(fd);
  if (!dir_.empty()) {
    unlink((dir_ + "/log").c_str());
    rmdir((dir_ + "/dev").c_str());
    rmdir(dir_.c_str());
  }
}

void SystemLogCapture::ReadLoop() {
  for (;;) {
    struct pollfd p[2] = {{sock_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (p[1].revents != 0)
      return;
    std::lock_guard<std::mutex> hold(mutex_);
    Drain();
  }
}

void SystemLogCapture::Drain() const {
  if (sock_ < 0)
    return;
  for (;;) {
    char buf[65536];
    ssize_t n = recv(sock_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return;
    lines_.push_back(ParseSystemLogLine(std::string_view(buf, static_cast<std::size_t>(n))));
  }
}

std::vector<std::string> SystemLogCapture::Wrap(std::vector<std::string> argv, int uid) const {
  std::vector<std::string> wrapped = {BRAVIK_PRIVATE_SYSLOG, dir_, std::to_string(uid)};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

ProgramOptions SystemLogCapture::Wrap(ProgramOptions opts, int uid) const {
  opts.Argv = Wrap(std::move(opts.Argv), uid);
  return opts;
}

std::vector<SystemLogLine> SystemLogCapture::Lines() const {
  std::lock_guard<std::mutex> hold(mutex_);
  Drain();
  return lines_;
}

std::vector<std::string> SystemLogCapture::Texts(std::string_view ident) const {
  std::vector<std::string> texts;
  for (const SystemLogLine &l : Lines())
    if (l.Ident == ident)
      texts.push_back(l.Text);
  return texts;
}

ProgramRun RunToEnd(const ProgramOptions &opts, std::chrono::milliseconds deadline) {
  PtySession s(opts);
  ProgramRun run;
  run.ExitCode = s.WaitExit(deadline);
  run.Output = s.Output();
  return run;
}

ProgramRun CaptureSystemLog(const ProgramOptions &opts, int uid, std::chrono::milliseconds deadline) {
  SystemLogCapture log;
  ProgramRun run = RunToEnd(log.Wrap(opts, uid), deadline);
  run.Log = log.Lines();
  return run;
}

ProgramRun RunOnPipe(const ProgramOptions &opts, std::string_view input,
                     std::chrono::milliseconds deadline) {
  ProgramRun run;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "RunOnPipe: pipe: " << std::strerror(errno);
    return run;
  }
  // Made before the fork, so the child only calls what is safe there.
  std::vector<std::string> argv_s = opts.Argv, env_s = opts.Env;
  std::vector<char *> argv, envp;
  for (std::string &a : argv_s)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string &e : env_s)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    if (!opts.Cwd.empty() && chdir(opts.Cwd.c_str()) != 0)
      _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    ADD_FAILURE() << "RunOnPipe: fork: " << std::strerror(errno);
    close(in[1]);
    close(out[0]);
    return run;
  }
  // A program that ends before it reads all its input leaves the rest.
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  for (std::size_t done = 0; done < input.size();) {
    ssize_t w = write(in[1], input.data() + done, input.size() - done);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      break;
    done += static_cast<std::size_t>(w);
  }
  close(in[1]);
  sigaction(SIGPIPE, &old, nullptr);
  const auto end = std::chrono::steady_clock::now() + deadline;
  bool killed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    struct pollfd p = {out[0], POLLIN, 0};
    int r = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    char buf[4096];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    run.Output.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!killed)
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

ProgramRun CaptureSystemLogOnPipe(const ProgramOptions &opts, std::string_view input, int uid,
                                  std::chrono::milliseconds deadline) {
  SystemLogCapture log;
  ProgramRun run = RunOnPipe(log.Wrap(opts, uid), input, deadline);
  run.Log = log.Lines();
  return run;
}

ProgramRun RunWithoutSystemLog(const ProgramOptions &opts, std::chrono::milliseconds deadline) {
  SystemLogCapture none(false);
  return RunToEnd(none.Wrap(opts), deadline);
}

ProgramRun RunOnPipeWithoutSystemLog(const ProgramOptions &opts, std::string_view input,
                                     std::chrono::milliseconds deadline) {
  SystemLogCapture none(false);
  return RunOnPipe(none.Wrap(opts), input, deadline);
}
