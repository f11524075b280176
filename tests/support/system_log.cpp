#include "support/system_log.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/integer.h"

#ifndef BRAVIK_PRIVATE_SYSLOG
#error "BRAVIK_PRIVATE_SYSLOG names the private_syslog program"
#endif

namespace {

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

SystemLogCapture::SystemLogCapture(Mode mode) {
  if (dir_.Path().empty())
    return; // TempDir has said why
  // Where private_syslog shows the real /dev when it makes one of its own.
  dir_.Mkdir("dev");
  const std::string path = dir_.File("log");
  if (mode == Mode::NoSystemLog) {
    dir_.Write("log", "");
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
  if (mode == Mode::Stalled) {
    // Filled from a socket of the test's until it takes no more.
    const int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (filler < 0 ||
        connect(filler, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
      ADD_FAILURE() << "SystemLogCapture: filler: " << std::strerror(errno);
      return;
    }
    const std::string line = "<11>Jan  1 00:00:00 filler: the queue is full";
    while (send(filler, line.data(), line.size(), MSG_DONTWAIT) >= 0) {
    }
    close(filler);
    stalled_ = true;
    return;
  }
  reader_ = std::thread([this] { ReadLoop(); });
}

void SystemLogCapture::Resume() {
  if (!stalled_)
    return;
  stalled_ = false;
  for (;;) { // what filled it
    char buf[256];
    if (recv(sock_, buf, sizeof buf, MSG_DONTWAIT) < 0)
      break;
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
  if (sock_ < 0 || stalled_)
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

ProgramOptions SystemLogCapture::Wrap(ProgramOptions opts) const {
  // private_syslog needs root for the namespace; it becomes the user itself.
  const int uid = opts.AsNobody && geteuid() == 0 ? kNobodyId : -1;
  opts.AsNobody = false;
  std::vector<std::string> argv = {BRAVIK_PRIVATE_SYSLOG, dir_.Path(), std::to_string(uid)};
  argv.insert(argv.end(), opts.Argv.begin(), opts.Argv.end());
  // That user runs the program from a copy it may reach, as ChildExec does.
  if (uid >= 0 && argv.size() > 3)
    if (std::string reachable = ReachableByOthers(argv[3]); !reachable.empty())
      argv[3] = reachable;
  opts.Argv = std::move(argv);
  return opts;
}

std::vector<SystemLogLine> SystemLogCapture::Lines() const {
  std::lock_guard<std::mutex> hold(mutex_);
  Drain();
  return lines_;
}
