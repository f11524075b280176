#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <vector>

namespace {

std::string g_sandbox;
std::string g_home; // the working directory when the target started
bool g_in_sandbox_dir = false;

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
  remove(path);
  return 0;
}

void RemoveSandbox() {
  if (!g_sandbox.empty())
    nftw(g_sandbox.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// A path the door may open: inside the sandbox, without a ".." step out of it.
bool Allowed(const char *path) {
  if (path == nullptr || g_sandbox.empty())
    return false;
  std::string_view p(path);
  for (std::size_t i = 0; i <= p.size();) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos)
      j = p.size();
    if (p.substr(i, j - i) == "..")
      return false;
    i = j + 1;
  }
  if (!p.empty() && p[0] == '/')
    return p == g_sandbox ||
           (p.size() > g_sandbox.size() && p.compare(0, g_sandbox.size(), g_sandbox) == 0 &&
            p[g_sandbox.size()] == '/');
  return g_in_sandbox_dir;
}

int GuardedOpen(const char *path, int flags, mode_t mode) {
  if (!Allowed(path)) {
    errno = ENOENT;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

} // namespace

// The door opens its files with open(); these definitions take the place of the
// C library's for the whole target. The mode is there only for a new file.
extern "C" int open(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = flags & (O_CREAT | O_TMPFILE) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  va_end(ap);
  return GuardedOpen(path, flags, mode);
}

// The same function under the name that large-file code calls.
extern "C" int open64(const char *path, int flags, ...) __attribute__((alias("open")));

const std::string &Sandbox() {
  if (g_sandbox.empty()) {
    const char *base = std::getenv("TMPDIR");
    std::string dir = base && *base ? base : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string tmpl = dir + "/bravik-fuzz-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    // The sandbox test compares resolved paths, so the directory is named
    // without symbolic links in it.
    char *real = realpath(buf.data(), nullptr);
    g_sandbox = real ? real : buf.data();
    std::free(real);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
      g_home = cwd;
    std::atexit(RemoveSandbox);
  }
  return g_sandbox;
}

void EnterSandboxDir() {
  if (chdir(Sandbox().c_str()) != 0)
    FuzzFail("chdir into the sandbox", __FILE__, __LINE__);
  g_in_sandbox_dir = true;
}

void LeaveSandboxDir() {
  g_in_sandbox_dir = false;
  if (!g_home.empty() && chdir(g_home.c_str()) != 0)
    FuzzFail("chdir back", __FILE__, __LINE__);
}

void WriteFile(const std::string &path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    FuzzFail(("create " + path + ": " + std::strerror(errno)).c_str(), __FILE__, __LINE__);
  const char *p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0)
      FuzzFail(("write " + path).c_str(), __FILE__, __LINE__);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  close(fd);
}

std::string ReadFile(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    FuzzFail(("open " + path + ": " + std::strerror(errno)).c_str(), __FILE__, __LINE__);
  std::string s;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0)
      FuzzFail(("read " + path).c_str(), __FILE__, __LINE__);
    if (n == 0)
      break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return s;
}

bool FileExists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void RemoveFile(const std::string &path) { unlink(path.c_str()); }

void FuzzFail(const char *what, const char *file, int line) {
  std::fprintf(stderr, "\n==fuzz== invariant failed at %s:%d: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

bool IsRunErrorReport(std::string_view text, int code) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Runtime error %03d at ", code);
  std::string head = buf;
  if (text.size() != head.size() + 12 || text.substr(0, head.size()) != head)
    return false;
  std::string_view rest = text.substr(head.size());
  auto hex = [](std::string_view s) {
    for (char c : s)
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
        return false;
    return true;
  };
  return hex(rest.substr(0, 4)) && rest[4] == ':' && hex(rest.substr(5, 4)) &&
         rest.substr(9) == ".\r\n";
}
