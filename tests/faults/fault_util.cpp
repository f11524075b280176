#include "fault_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;

int MsLeft(Clock::time_point end) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return left <= 0 ? 0 : left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

} // namespace

// ---- records ---------------------------------------------------------------

std::string Slot255(std::string_view text) {
  std::string s(256, '\0');
  std::size_t n = std::min<std::size_t>(text.size(), 255);
  s[0] = static_cast<char>(n);
  s.replace(1, n, text.substr(0, n));
  return s;
}

std::string MessageFile(const std::array<std::string, 5> &lines, int index) {
  std::string r;
  r += static_cast<char>(index & 0xFF);
  r += static_cast<char>((index >> 8) & 0xFF);
  for (const std::string &l : lines)
    r += Slot255(l);
  return r;
}

std::string NewsFile(std::string_view date, const std::vector<std::string> &lines) {
  std::string r(11, '\0');
  std::size_t n = std::min<std::size_t>(date.size(), 10);
  r[0] = static_cast<char>(n);
  r.replace(1, n, date.substr(0, n));
  for (std::size_t k = 0; k < 15; ++k)
    r += Slot255(k < lines.size() ? lines[k] : "");
  return r;
}

std::string MessageContent(std::string_view file) {
  if (file.size() != 1282)
    return "<" + std::to_string(file.size()) + " bytes>";
  std::string out = "index " +
                    std::to_string(static_cast<unsigned char>(file[0]) |
                                   (static_cast<unsigned char>(file[1]) << 8)) +
                    "\n";
  for (std::size_t i = 0; i < 5; ++i) {
    std::size_t at = 2 + 256 * i;
    out += std::string(file.substr(at + 1, static_cast<unsigned char>(file[at]))) + "\n";
  }
  return out;
}

// ---- directories -----------------------------------------------------------

std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return names;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..")
      names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> Snapshot(const std::string &dir) {
  std::map<std::string, std::string> snap;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    snap["<absent>"] = "";
    return snap;
  }
  for (const std::string &n : Entries(dir)) {
    std::string path = dir + "/" + n;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      snap[n] = "<dir>";
    else
      snap[n] = ReadWholeFile(path);
  }
  return snap;
}

// ---- the door on pipes -----------------------------------------------------

PipedDoor::PipedDoor(const std::vector<std::string> &argv, OutputMode mode) {
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  char env_term[] = "TERM=ansi";
  char env_path[] = "PATH=/usr/bin:/bin";
  char *envp[] = {env_term, env_path, nullptr};

  int in[2], out[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || (mode != OutputMode::Closed && pipe2(out, O_CLOEXEC) != 0)) {
    ADD_FAILURE() << "PipedDoor: pipe: " << std::strerror(errno);
    return;
  }
  if (mode == OutputMode::BrokenPipe) {
    close(out[0]);
    out[0] = -1;
  }
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "PipedDoor: fork: " << std::strerror(errno);
    return;
  }
  if (pid_ == 0) {
    setpgid(0, 0);
    dup2(in[0], 0);
    if (mode == OutputMode::Closed)
      close(1);
    else
      dup2(out[1], 1);
    dup2(devnull, 2);
    close_range(3, ~0U, 0);
    signal(SIGPIPE, SIG_DFL);
    execve(args[0], args.data(), envp);
    _exit(127);
  }
  close(devnull);
  close(in[0]);
  if (out[1] >= 0)
    close(out[1]);
  in_ = in[1];
  out_fd_ = out[0];
  if (out_fd_ >= 0)
    fcntl(out_fd_, F_SETFL, fcntl(out_fd_, F_GETFL) | O_NONBLOCK);
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

PipedDoor::~PipedDoor() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_fd_, pidfd_})
    if (fd >= 0)
      close(fd);
}

bool PipedDoor::Send(std::string_view bytes) {
  // The door reads its keys as they come; a few keys never fill the pipe.
  while (!bytes.empty() && in_ >= 0) {
    ssize_t n = write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return bytes.empty();
}

void PipedDoor::CloseInput() {
  if (in_ >= 0)
    close(in_);
  in_ = -1;
}

bool PipedDoor::FillOutput(std::size_t room) {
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

void PipedDoor::Signal(int sig) {
  if (pid_ > 0 && !reaped_)
    kill(pid_, sig);
}

void PipedDoor::CloseOutput() {
  if (out_fd_ >= 0)
    close(out_fd_);
  out_fd_ = -1;
}

// Waits for output or the door's end once; false when there is nothing left
// to wait on or the time is up.
bool PipedDoor::PollOnce(int timeout_ms) {
  pollfd fds[2];
  nfds_t n = 0;
  const bool read_out = out_fd_ >= 0 && reading_;
  if (read_out)
    fds[n++] = pollfd{out_fd_, POLLIN, 0};
  if (pidfd_ >= 0 && !reaped_)
    fds[n++] = pollfd{pidfd_, POLLIN, 0};
  if (n == 0 && reaped_)
    return false;
  // Without a pidfd the door's end is only seen by asking now and then.
  int r = poll(n == 0 ? nullptr : fds, n, pidfd_ >= 0 ? timeout_ms : std::min(timeout_ms, 10));
  if (r < 0 && errno != EINTR)
    return false;
  if (read_out) {
    char buf[65536];
    for (;;) {
      ssize_t got = read(out_fd_, buf, sizeof buf);
      if (got > 0) {
        out_.append(buf, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR)
        continue;
      if (got == 0) {
        close(out_fd_);
        out_fd_ = -1;
      }
      break;
    }
  }
  if (!reaped_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  return true;
}

bool PipedDoor::WaitFor(std::string_view needle, std::chrono::milliseconds deadline,
                        std::size_t from) {
  const auto end = Clock::now() + deadline;
  while (out_.find(needle, from) == std::string::npos) {
    int left = MsLeft(end);
    if (left == 0 || out_fd_ < 0 || !reading_ || !PollOnce(left))
      return out_.find(needle, from) != std::string::npos;
  }
  return true;
}

int PipedDoor::WaitExit(std::chrono::milliseconds deadline) {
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
  // The door has ended: what it wrote is all in the pipe now.
  while (out_fd_ >= 0 && reading_) {
    char buf[65536];
    ssize_t got = read(out_fd_, buf, sizeof buf);
    if (got > 0) {
      out_.append(buf, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return code_;
}

PipedRun RunPiped(const std::vector<std::string> &argv, std::string_view keys) {
  PipedDoor d(argv, OutputMode::Pipe);
  d.Send(keys);
  d.CloseInput();
  int code = d.WaitExit();
  return {code, d.Output()};
}

long PipedDoor::PeakKb() const {
  if (pid_ <= 0 || reaped_)
    return -1;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// ---- an unprivileged door ----------------------------------------------------

void MaybeRunAsNobody(int argc, char **argv) {
  if (argc < 3 || std::strcmp(argv[1], kRunAsNobody) != 0)
    return;
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
    _exit(126);
  execv(argv[2], argv + 2);
  _exit(127);
}

std::string NobodyUnavailable(const TempBoard &b) {
  if (geteuid() != 0)
    return {}; // the door runs as the test's own user, which the modes bind
  pid_t pid = fork();
  if (pid == 0)
    _exit(setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "this root may not become uid 65534";
  // The board's directory must be reachable for that user.
  for (std::filesystem::path p = std::filesystem::path(b.Dir()).parent_path();
       !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
      return p.string() + " is closed to other users (set TMPDIR)";
  }
  return {};
}

void OpenBoardToNobody(const TempBoard &b) {
  chmod(b.Dir().c_str(), 0755);
  chmod(b.Data().c_str(), 0755);
  chmod(b.Path("BRAVIK.QNC").c_str(), 0666);
  chmod(b.Path("CHAIN.TXT").c_str(), 0644);
}

PtyOptions Unprivileged(PtyOptions o) {
  if (geteuid() != 0)
    return o;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    ADD_FAILURE() << "cannot find the test binary: " << std::strerror(errno);
    return o;
  }
  self[n] = '\0';
  o.Argv.insert(o.Argv.begin(), {std::string(self), kRunAsNobody});
  return o;
}
