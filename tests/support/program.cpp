#include "support/program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

extern char **environ;

namespace {
bool Become(int uid, int gid) {
  return setgroups(0, nullptr) == 0 && setgid(static_cast<gid_t>(gid)) == 0 &&
         setuid(static_cast<uid_t>(uid)) == 0;
}
bool BecomeNobody() { return Become(kNobodyId, kNobodyId); }

// The first directory on the way to path that other users may not pass
// (no search bit for others); empty when there is none.
std::string ClosedOnTheWay(const std::filesystem::path &path) {
  for (std::filesystem::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
      return p.string();
    if (p == p.root_path())
      break;
  }
  return {};
}

// The copies of the programs under test that other users may run, in a
// directory of the test's own, removed with it at the end of the test.
class ProgramCopies {
public:
  ~ProgramCopies() {
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  std::string CopyOf(const std::string &program) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (auto it = copies_.find(program); it != copies_.end())
      return it->second;
    if (dir_.empty() && !MakeDir())
      return {};
    namespace fs = std::filesystem;
    fs::path copy = fs::path(dir_) / std::to_string(copies_.size()) / fs::path(program).filename();
    std::error_code ec;
    fs::create_directory(copy.parent_path(), ec);
    if (!ec)
      fs::copy_file(program, copy, ec);
    if (ec || chmod(copy.parent_path().c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0)
      return {};
    return copies_[program] = copy.string();
  }

private:
  bool MakeDir() {
    std::error_code ec;
    std::string tmpl =
        (std::filesystem::temp_directory_path(ec) / "bravik-programs-XXXXXX").string();
    if (ec || mkdtemp(tmpl.data()) == nullptr)
      return false;
    dir_ = tmpl;
    return chmod(dir_.c_str(), 0755) == 0 && ClosedOnTheWay(dir_ + "/x").empty();
  }
  std::mutex mutex_;
  std::string dir_;
  std::map<std::string, std::string> copies_;
};
ProgramCopies copies;
} // namespace

std::string ReachableByOthers(const std::string &program) {
  if (ClosedOnTheWay(program).empty())
    return program;
  return copies.CopyOf(program);
}

int MsLeft(std::chrono::steady_clock::time_point end) {
  auto left = end - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero())
    return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

bool ReadWhatIsThere(int fd, std::string &out) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
      out.append(buf, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

int ExitCode(int status) {
  return WIFEXITED(status)     ? WEXITSTATUS(status)
         : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                               : -1;
}

std::vector<std::string> TestEnvironment(const std::vector<std::string> &drop,
                                         const std::vector<std::string> &extra) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    bool dropped = false;
    for (const std::string &d : drop)
      dropped = dropped || std::strncmp(*e, d.c_str(), d.size()) == 0;
    if (!dropped)
      env.emplace_back(*e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::string NobodyUnavailable(const std::string &dir) {
  if (geteuid() != 0)
    return {}; // the program runs as the test's own user, whom the modes bind
  pid_t pid = fork();
  if (pid == 0)
    _exit(BecomeNobody() ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "this root may not become uid 65534";
  if (std::string closed = ClosedOnTheWay(dir); !closed.empty())
    return closed + " is closed to other users (set TMPDIR)";
  return {};
}

ChildExec::ChildExec(const ProgramOptions &opts)
    : args_(opts.Argv), env_(opts.Env), cwd_(opts.Cwd), as_nobody_(opts.AsNobody && geteuid() == 0),
      no_file_space_(opts.NoFileSpace), as_uid_(geteuid() == 0 ? opts.AsUid : -1),
      as_gid_(opts.AsGid), umask_(opts.Umask), fd3_(opts.Fd3) {
  // A program below a folder closed to others (a clone in /root) runs as
  // another user from a copy it may reach; a failed copy fails as before.
  if (!args_.empty()) {
    exec_path_ = args_[0];
    if (as_nobody_ || as_uid_ >= 0)
      if (std::string reachable = ReachableByOthers(args_[0]); !reachable.empty())
        exec_path_ = reachable;
  }
  for (std::string &a : args_)
    argv_.push_back(a.data());
  argv_.push_back(nullptr);
  for (std::string &v : env_)
    envp_.push_back(v.data());
  envp_.push_back(nullptr);
  exec_failed_ = "cannot run " + (opts.Argv.empty() ? std::string() : opts.Argv[0]) + "\r\n";
  chdir_failed_ = "cannot enter " + opts.Cwd + "\r\n";
}

void ChildExec::Run() const {
  int first_closed = 3;
  if (fd3_ >= 0) {
    // dup2 onto itself would keep the close-on-exec flag.
    if (fd3_ == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(fd3_, 3) != 3)
      _exit(127);
    first_closed = 4;
  }
  if (close_range(static_cast<unsigned>(first_closed), ~0U, 0) != 0) {
    for (int fd = first_closed; fd < 1024; ++fd)
      close(fd);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (no_file_space_) {
    // The write says so instead of the signal killing the program.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{0, 0};
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  if (umask_ >= 0)
    umask(static_cast<mode_t>(umask_));
  if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) {
    ssize_t w = write(2, chdir_failed_.data(), chdir_failed_.size());
    (void)w;
    _exit(127);
  }
  if (as_uid_ >= 0 ? !Become(as_uid_, as_gid_) : as_nobody_ && !BecomeNobody())
    _exit(126);
  if (argv_[0] != nullptr)
    execve(exec_path_.c_str(), argv_.data(), envp_.data());
  ssize_t w = write(2, exec_failed_.data(), exec_failed_.size());
  (void)w;
  _exit(127);
}
