// private_syslog DIR UID PROGRAM [ARG...]: runs PROGRAM in a mount namespace of
// its own in which /dev/log is the datagram socket DIR/log, so that the lines
// it sends with syslog(3) reach the test that made the socket and nobody else.
// With UID other than -1 the program runs as that user (and the same group).
// Where /dev/log does not exist, the namespace gets a /dev of its own that
// holds what the real one holds (its ptmx is pts/ptmx), and the socket. The program keeps this
// process (and its pid), its descriptors and its environment.
//
// It needs root. A failure before the program starts is one line on standard
// error and exit status 125.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void Fail(const std::string &what) {
  std::fprintf(stderr, "private_syslog: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(125);
}

void BindOver(const std::string &from, const std::string &to, unsigned long flags = 0) {
  if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | flags, nullptr) != 0)
    Fail("bind " + from + " on " + to);
}

// An empty file to mount something on.
void MakeMountPoint(const std::string &path) {
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0)
    Fail("create " + path);
  close(fd);
}

// A tmpfs on /dev that holds every entry of the real /dev (bound from stage,
// an empty directory, where the real one stays visible) and a place for log.
void OwnDev(const std::string &stage) {
  BindOver("/dev", stage, MS_REC);
  if (mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0)
    Fail("tmpfs on /dev");
  DIR *d = opendir(stage.c_str());
  if (d == nullptr)
    Fail("open " + stage);
  while (struct dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name == "log")
      continue;
    const std::string from = stage + "/" + name, to = "/dev/" + name;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
      Fail("stat " + from);
    if (name == "ptmx") {
      // A new terminal comes from the ptmx of the devpts beside it; a bound
      // device node has no such neighbour.
      if (symlink("pts/ptmx", to.c_str()) != 0)
        Fail("symlink " + to);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink(from.c_str(), target, sizeof target - 1);
      if (n < 0)
        Fail("readlink " + from);
      target[n] = '\0';
      if (symlink(target, to.c_str()) != 0)
        Fail("symlink " + to);
    } else if (S_ISDIR(st.st_mode)) {
      if (mkdir(to.c_str(), st.st_mode & 07777) != 0)
        Fail("mkdir " + to);
      BindOver(from, to, MS_REC);
    } else {
      MakeMountPoint(to);
      BindOver(from, to);
    }
  }
  closedir(d);
  MakeMountPoint("/dev/log");
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: private_syslog DIR UID PROGRAM [ARG...]\n");
    return 125;
  }
  const std::string dir = argv[1];
  const long uid = std::strtol(argv[2], nullptr, 10);
  if (unshare(CLONE_NEWNS) != 0)
    Fail("unshare");
  // Nothing mounted here may show in the namespace the test runs in.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    Fail("make / private");
  struct stat st;
  if (stat("/dev/log", &st) != 0) // absent, or a link to nothing
    OwnDev(dir + "/dev");
  BindOver(dir + "/log", "/dev/log");
  if (uid >= 0) {
    const auto id = static_cast<uid_t>(uid);
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0)
      Fail("become user " + std::to_string(uid));
  }
  execv(argv[3], argv + 3);
  Fail("run " + std::string(argv[3]));
}
