// Files on Linux for a door that was written for DOS paths: path mapping, text
// files, record files replaced atomically, and the directory lock that several
// nodes share.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/platform.h"

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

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

// The entry of dir that matches name ignoring ASCII case, the first in byte
// order when there are several; empty when none does.
std::string FindIgnoringCase(const std::string &dir, std::string_view name) {
  DIR *d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr)
    return {};
  std::string best;
  while (dirent *e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..")
      continue;
    if (SameIgnoringCase(entry, name) && (best.empty() || entry < best))
      best = entry;
  }
  closedir(d);
  return best;
}

std::string DirName(const std::string &path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

int WriteAll(int fd, const std::uint8_t *p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

// Drops a temporary file that will never replace its record file.
void Discard(RecFile &f) {
  if (f.Fd >= 0)
    close(f.Fd);
  if (!f.TmpPath.empty())
    unlink(f.TmpPath.c_str());
  f.Fd = -1;
  f.TmpPath.clear();
  f.Creating = false;
}

} // namespace

std::string MapPath(std::string_view dos_path) {
  std::string p(dos_path);
  for (char &c : p)
    if (c == '\\')
      c = '/';
  // A drive letter means nothing on Linux: it stands for the directory that
  // BRAVIK_DRIVE_<letter> names, or for the root when that is not set.
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    std::string var = "BRAVIK_DRIVE_";
    var += AsciiUpper(p[0]);
    std::string root = GetEnv(var.c_str());
    std::string rest = p.substr(2);
    if (root.empty()) {
      p = rest.empty() || rest[0] != '/' ? "/" + rest : rest;
    } else {
      if (root.back() == '/')
        root.pop_back();
      p = root + (rest.empty() || rest[0] != '/' ? "/" : "") + rest;
    }
  }
  if (p.empty())
    return p;

  std::string out;
  std::size_t i = 0;
  if (p[0] == '/') {
    out = "/";
    i = 1;
  }
  bool found_all = true;
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string::npos)
      j = p.size();
    std::string comp = p.substr(i, j - i);
    if (!comp.empty()) {
      std::string candidate = out + comp;
      if (found_all && comp != "." && comp != ".." && !Exists(candidate)) {
        std::string match = FindIgnoringCase(out.empty() ? "." : out, comp);
        if (match.empty())
          found_all = false; // nothing below a missing directory can exist
        else
          candidate = out + match;
      }
      out = candidate;
    }
    if (j < p.size() && (out.empty() || out.back() != '/'))
      out += '/';
    i = j + 1;
  }
  return out;
}

// ---- text files ----------------------------------------------------------

int TextOpenRead(TextFile &f, std::string_view dos_path) {
  f = TextFile{};
  std::string path = MapPath(dos_path);
  if (path.empty())
    return ENOENT;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return EISDIR;
  }
  f.Fd = fd;
  return 0;
}

int TextGetByte(TextFile &f, int &err) {
  if (f.AtEnd)
    return kTextEof;
  if (f.Pos == f.Len) {
    ssize_t n;
    do {
      n = read(f.Fd, f.Buf, sizeof f.Buf);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      err = errno;
      return kTextError;
    }
    if (n == 0) {
      f.AtEnd = true;
      return kTextEof;
    }
    f.Pos = 0;
    f.Len = static_cast<std::size_t>(n);
  }
  unsigned char b = f.Buf[f.Pos++];
  if (b == 26) { // Ctrl-Z ends a DOS text file wherever it stands
    f.AtEnd = true;
    return kTextEof;
  }
  return b;
}

int TextClose(TextFile &f) {
  int rc = 0;
  if (f.Fd >= 0 && close(f.Fd) != 0)
    rc = errno;
  f.Fd = -1;
  return rc;
}

int TextOpenAppend(int &fd, std::string_view dos_path) {
  fd = -1;
  std::string path = MapPath(dos_path);
  if (path.empty())
    return ENOENT;
  // Never O_CREAT: the board keeps its log and the door only adds to it.
  int h = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  bool can_read = true;
  if (h < 0 && errno == EACCES) {
    h = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    can_read = false;
  }
  if (h < 0)
    return errno;
  struct stat st;
  if (fstat(h, &st) != 0) {
    int e = errno;
    close(h);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    close(h);
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (can_read && st.st_size > 0) {
    off_t tail = st.st_size < 128 ? st.st_size : 128;
    unsigned char buf[128];
    ssize_t n = pread(h, buf, static_cast<std::size_t>(tail), st.st_size - tail);
    for (ssize_t k = 0; k < n; ++k) {
      if (buf[k] == 26) {
        if (ftruncate(h, st.st_size - tail + k) != 0) {
          int e = errno;
          close(h);
          return e;
        }
        break;
      }
    }
  }
  fd = h;
  return 0;
}

int TextAppend(int fd, std::string_view bytes) {
  return WriteAll(fd, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

int TextCloseAppend(int fd) { return close(fd) == 0 ? 0 : errno; }

// ---- record files ----------------------------------------------------------

int RecOpen(RecFile &f, std::string_view dos_path, std::size_t rec_size) {
  f = RecFile{};
  f.RecSize = rec_size;
  f.Path = MapPath(dos_path);
  if (f.Path.empty())
    return ENOENT;
  int fd = open(f.Path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return errno;
  f.Fd = fd;
  return 0;
}

int RecCreate(RecFile &f, std::string_view dos_path, std::size_t rec_size) {
  f = RecFile{};
  f.RecSize = rec_size;
  f.Path = MapPath(dos_path);
  if (f.Path.empty())
    return ENOENT;
  // A record reached through a symbolic link is replaced where it really is,
  // so the link stays.
  struct stat lst;
  if (lstat(f.Path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char *real = realpath(f.Path.c_str(), nullptr)) {
      f.Path = real;
      std::free(real);
    }
  }
  // Creating anew truncates the old file in place on DOS, which a read-only
  // file refuses; the replace must refuse it too, not rename over it.
  if (stat(f.Path.c_str(), &lst) == 0 && !S_ISDIR(lst.st_mode)) {
    int probe = open(f.Path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0)
      return errno;
    close(probe);
  }
  std::string dir = DirName(f.Path);
  std::string base = f.Path.substr(f.Path.rfind('/') == std::string::npos ? 0 : f.Path.rfind('/') + 1);
  if (base.empty())
    return EISDIR;
  struct stat st;
  if (stat(f.Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return EISDIR;
  // The new record goes into a hidden file beside the old one; only the rename
  // on close puts it under the record's name.
  std::string tmpl = (dir == "." ? std::string() : dir + "/") + "." + base + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return errno;
  mode_t mode;
  if (stat(f.Path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  f.Fd = fd;
  f.TmpPath = name.data();
  f.Creating = true;
  return 0;
}

int RecRead(RecFile &f, std::uint8_t *rec) {
  if (f.Fd < 0)
    return EBADF;
  std::size_t got = 0;
  while (got < f.RecSize) {
    ssize_t n = read(f.Fd, rec + got, f.RecSize - got);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (n == 0)
      return kReadPastEnd;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int RecWrite(RecFile &f, const std::uint8_t *rec) {
  if (f.Fd < 0)
    return EBADF;
  int rc = WriteAll(f.Fd, rec, f.RecSize);
  // A new record is on the disk when the write returns, so a full disk shows
  // here and not only when the file is closed.
  if (rc == 0 && f.Creating) {
    if (fsync(f.Fd) != 0)
      rc = errno;
    else
      f.Synced = true;
  }
  if (rc != 0 && f.Creating)
    Discard(f); // the old record stays as it was
  return rc;
}

int RecClose(RecFile &f) {
  if (f.Fd < 0)
    return 0;
  if (!f.Creating) {
    int rc = close(f.Fd) == 0 ? 0 : errno;
    f.Fd = -1;
    return rc;
  }
  if (!f.Synced && fsync(f.Fd) != 0) {
    int e = errno;
    Discard(f);
    return e;
  }
  if (close(f.Fd) != 0) {
    int e = errno;
    f.Fd = -1;
    Discard(f);
    return e;
  }
  f.Fd = -1;
  if (rename(f.TmpPath.c_str(), f.Path.c_str()) != 0) {
    int e = errno;
    Discard(f);
    return e;
  }
  f.TmpPath.clear();
  f.Creating = false;
  // Make the rename itself durable.
  int dfd = open(DirName(f.Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return 0;
}

int LockDirOf(DirLock &l, std::string_view dos_path) {
  l.Fd = -1;
  std::string path = MapPath(dos_path);
  int fd = open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int e = errno;
      close(fd);
      return e;
    }
  }
  l.Fd = fd;
  return 0;
}

void Unlock(DirLock &l) {
  if (l.Fd >= 0) {
    flock(l.Fd, LOCK_UN);
    close(l.Fd);
  }
  l.Fd = -1;
}
