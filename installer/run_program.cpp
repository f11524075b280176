/*
 * Starts a program with its own pipes for input, output and errors, collects what it writes until
 * both output streams end or ten seconds have passed, and reports its exit code. The argument and
 * environment lists are built before the fork, so the child only rewires its descriptors, drops
 * its rights on request and executes. Tree lists a directory in a fixed order, so that two states
 * of it can be compared.
 */
#include "installer/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

bool RunningAsRoot() { return geteuid() == 0; }

ProgramRun RunProgram(const std::string &bin, const RunRequest &req) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
    std::abort();
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "BRAVIK_DRIVE_", 13) != 0)
      env.emplace_back(*e);
  env.insert(env.end(), req.Env.begin(), req.Env.end());
  // The pointers are taken only once env has its last entry, since a growing vector would move the
  // strings they point into.
  std::vector<char *> envp;
  for (auto &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {bin};
  args.insert(args.end(), req.Args.begin(), req.Args.end());
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A copy of in[1] left open here would keep the child's own input from ever reaching its end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      close(fd);
    // Groups go first and the user last: after setuid the process no longer has the right to
    // change the others.
    if (req.AsNobody && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent drops the child's ends, or its reads would never see the end of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN); // a program that ends early leaves input unread
  ssize_t w = write(in[1], req.Input.data(), req.Input.size());
  (void)w; // the inputs are far smaller than a pipe holds
  close(in[1]);

  ProgramRun r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // poll passes over a negative descriptor and leaves its revents 0, so a stream that has ended
    // is not read again.
    pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
    if (left.count() <= 0 || poll(p, 2, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (p[k].revents == 0)
        continue;
      char buf[4096];
      ssize_t n = read(k == 0 ? out[0] : err[0], buf, sizeof buf);
      if (n <= 0)
        (k == 0 ? out_open : err_open) = false;
      else
        (k == 0 ? r.Out : r.Err).append(buf, static_cast<std::size_t>(n));
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::vector<std::string> Tree(const std::string &dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // A directory that cannot be opened gives an empty list instead of an exception.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), dir).string();
    out.push_back(it->is_directory() ? rel + "/" : rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}
