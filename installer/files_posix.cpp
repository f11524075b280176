#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "installer/files.h"

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
      return false;
  return true;
}

bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir that matches name ignoring ASCII case, the smallest in byte
// order when several do; empty when none does.
std::string FindIgnoringCase(const std::string &dir, std::string_view name) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return {};
  std::string best;
  while (const dirent *e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..")
      continue;
    if (SameIgnoringCase(entry, name) && (best.empty() || entry.compare(best) < 0))
      best = entry;
  }
  closedir(d);
  return best;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool WriteAll(int fd, const std::uint8_t *p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::string ParentOf(const std::string &path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string &path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A Ctrl-C or a hang-up between the temporary file's creation and its rename
// or removal would leave it behind: such signals wait until the file is done.
sigset_t HeldFrom;

void HoldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP})
    sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, &HeldFrom);
}

void ReleaseSignals() { sigprocmask(SIG_SETMASK, &HeldFrom, nullptr); }

// Writes the bytes into a new temporary file beside target and renames it over
// target.
WriteResult WriteAndRename(const std::string &target, mode_t mode, const struct stat *old,
                           const std::uint8_t *bytes, std::size_t n) {
  const std::string dir = ParentOf(target);
  // The dot keeps the temporary file from ever looking like the record file.
  std::string tmp = dir + "/." + BaseOf(target) + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0)
    return WriteResult::CannotCreate;
  bool ok = fchmod(fd, mode) == 0;
  if (ok && old != nullptr && fchown(fd, old->st_uid, old->st_gid) != 0) {
    // Only root may give a file away; otherwise it stays the sysop's own.
  }
  ok = ok && WriteAll(fd, bytes, n) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return WriteResult::CannotWrite;
  }
  // The rename reaches the disk with its directory.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return WriteResult::Written;
}

} // namespace

std::string MapPath(std::string_view dos_path) {
  std::string p(dos_path);
  for (char &c : p)
    if (c == '\\')
      c = '/';
  if (p.size() >= 2 && p[1] == ':' && IsDriveLetter(p[0])) {
    std::string var = "BRAVIK_DRIVE_";
    var += AsciiUpper(p[0]);
    const char *value = std::getenv(var.c_str());
    std::string root = value != nullptr ? value : "";
    std::string rest = p.substr(2);
    while (!root.empty() && root.back() == '/')
      root.pop_back();
    // "C:BBS" names BBS on the drive: below its root, like "C:\BBS".
    if (rest.empty() || rest[0] != '/')
      rest.insert(0, "/");
    p = root + rest;
  }

  std::string out;
  std::size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    out = "/";
    i = 1;
  }
  bool all_found = true; // below a component that is not there, nothing can be
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos)
      j = p.size();
    std::string comp = p.substr(i, j - i);
    i = j + 1;
    if (comp.empty())
      continue; // two slashes in a row name one directory
    if (!out.empty() && out.back() != '/')
      out += '/';
    std::string candidate = out + comp;
    if (all_found && comp != "." && comp != ".." && !Exists(candidate)) {
      std::string match = FindIgnoringCase(out.empty() ? "." : out, comp);
      if (match.empty())
        all_found = false;
      else
        candidate = out + match;
    }
    out = candidate;
  }
  return out;
}

WriteResult ReplaceFile(const std::string &path, const std::uint8_t *bytes, std::size_t n) {
  std::string target = path;
  struct stat st;
  bool existed = false;
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace the file a link points to, not the link.
    if (char *real = realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  if (stat(target.c_str(), &st) == 0) {
    existed = true;
    // A directory of that name, or a file this user may not write, cannot be
    // created anew, even where the directory would let a rename through.
    if (!S_ISREG(st.st_mode) || access(target.c_str(), W_OK) != 0)
      return WriteResult::CannotCreate;
  }
  mode_t mode;
  if (existed) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  HoldSignals();
  WriteResult r = WriteAndRename(target, mode, existed ? &st : nullptr, bytes, n);
  ReleaseSignals();
  return r;
}

std::string DirectoryOf(const std::string &path) {
  std::string dir = ParentOf(path);
  char *real = realpath(dir.c_str(), nullptr);
  if (real == nullptr)
    return dir;
  std::string abs = real;
  std::free(real);
  return abs;
}
