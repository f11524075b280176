#include "base/map_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "base/file_status.h"

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
      return false;
  return true;
}

namespace {

// Gives take each entry of the directory open on dir_fd, "." and ".." left
// out; the operating system's reason when the directory cannot be read.
FileStatus ForEachDirName(int dir_fd, const std::function<void(std::string_view)> &take) {
  // getdents64 itself, not readdir: no status of the directory asked for
  // first, no buffer on the heap, and no name kept that the caller drops.
  alignas(8) char buf[8192];
  for (;;) {
    ssize_t n = getdents64(dir_fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return FileStatus::Os(errno);
    }
    if (n == 0)
      return {};
    for (ssize_t at = 0; at < n;) {
      // Each record: inode, offset, its length, type, then the name and a NUL.
      unsigned short len;
      std::memcpy(&len, buf + at + offsetof(dirent64, d_reclen), sizeof len);
      const std::size_t name_at = offsetof(dirent64, d_name);
      if (len <= name_at || at + len > n)
        return FileStatus::Os(EIO); // a record the kernel cannot have written
      const char *name = buf + at + name_at;
      std::string_view entry(name, strnlen(name, len - name_at));
      if (entry != "." && entry != "..")
        take(entry);
      at += len;
    }
  }
}

bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir that matches name ignoring ASCII case; empty when none
// does or dir cannot be read. The spellings boards use (all capitals, as DOS
// wrote names, and all lower case) are tried by name first, so a record a
// DOS board left costs no reading of a crowded directory; capitals come
// first in byte order, so that spelling is also the one a search would give.
// Otherwise the first match in byte order.
std::string FindIgnoringCase(const std::string &dir, std::string_view name) {
  for (bool upper : {true, false}) {
    std::string other(name);
    for (char &c : other)
      c = upper ? AsciiUpper(c) : (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    if (other != name && Exists(dir + "/" + other))
      return other;
  }
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return {};
  // The names are compared as they come: a directory of many files costs
  // its reading, never the memory to hold it.
  std::string best;
  const bool read = ForEachDirName(fd, [&](std::string_view entry) {
                      if (SameIgnoringCase(entry, name) && (best.empty() || entry < best))
                        best = entry;
                    }).Ok();
  close(fd);
  return read ? best : std::string();
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

std::string ProcessEnv(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

std::string DirName(const std::string &path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string &dir, const std::string &rel) {
  if (dir.empty() || dir == ".")
    return rel;
  return dir.back() == '/' ? dir + rel : dir + "/" + rel;
}

namespace {

// dos_path with its backslashes turned into slashes and its drive letter
// replaced. A drive letter means nothing on Linux: it stands for the directory
// that BRAVIK_DRIVE_<letter> names, or for the root when that is not set.
// "C:BBS" names BBS below the drive's root, like "C:\BBS".
std::string Turned(std::string_view dos_path, EnvLookup env) {
  std::string p(dos_path);
  for (char &c : p)
    if (c == '\\')
      c = '/';
  if (p.size() >= 2 && p[1] == ':' && IsDriveLetter(p[0])) {
    std::string var = "BRAVIK_DRIVE_";
    var += AsciiUpper(p[0]);
    std::string root = env(var.c_str());
    std::string rest = p.substr(2);
    if (!root.empty() && root.back() == '/')
      root.pop_back();
    p = root + (rest.empty() || rest[0] != '/' ? "/" : "") + rest;
  }
  return p;
}

// Maps the components of p from position i on onto out, which holds the
// mapping of what comes before i ("" or ending in a slash). found_all says
// whether every component so far was there; below one that is not, nothing
// can be, so nothing more is looked up.
void Walk(const std::string &p, std::size_t i, std::string &out, bool &found_all) {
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
          found_all = false;
        else
          candidate = out + match;
      }
      out = candidate;
    }
    if (j < p.size() && (out.empty() || out.back() != '/'))
      out += '/';
    i = j + 1;
  }
}

// Where the components of p start: after the root's slash of an absolute path.
std::size_t FirstComponent(const std::string &p) { return !p.empty() && p[0] == '/' ? 1 : 0; }
std::string Root(const std::string &p) { return FirstComponent(p) == 1 ? "/" : ""; }

// The directories of p mapped (the text up to its last slash), from the cache
// when it has them; found_all as Walk gives it. Returns where the last
// component starts.
// What the cache holds of the directories of p (the text up to its last
// slash, at slash): their mapping whole (true), or that of the longest
// directory above them. out gets it, from where the mapping goes on.
bool FromCache(const std::string &p, std::size_t slash, const PathCache &cache, std::string &out,
               std::size_t &from) {
  const std::string_view dir_text(p.data(), slash + 1);
  if (const std::string *known = cache.Find(dir_text)) {
    out = *known;
    from = slash + 1;
    return true;
  }
  from = FirstComponent(p);
  out = Root(p);
  if (std::size_t known = cache.LongestAbove(dir_text, out); known > 0)
    from = known;
  return false;
}

std::size_t MapDirsOf(const std::string &p, PathCache &cache, std::string &out, bool &found_all) {
  std::size_t slash = p.rfind('/');
  found_all = true;
  if (slash == std::string::npos) {
    out.clear();
    return 0;
  }
  // The walk starts below the longest directory above that is known.
  std::size_t from;
  if (!FromCache(p, slash, cache, out, from)) {
    std::string dir_text = p.substr(0, slash + 1);
    Walk(dir_text, from, out, found_all);
    if (found_all)
      cache.Keep(std::move(dir_text), out);
  }
  return slash + 1;
}

} // namespace

const std::string *PathCache::Find(std::string_view dir_text) const {
  for (const auto &[text, mapped] : dirs_)
    if (text == dir_text)
      return &mapped;
  return nullptr;
}

std::size_t PathCache::LongestAbove(std::string_view dir_text, std::string &mapped) const {
  std::size_t best = 0;
  for (const auto &[text, known] : dirs_) {
    if (text.size() > best && text.size() < dir_text.size() && dir_text.starts_with(text)) {
      best = text.size();
      mapped = known;
    }
  }
  return best;
}

void PathCache::Keep(std::string dir_text, std::string mapped) {
  if (dirs_.size() >= kMaxDirs || Find(dir_text) != nullptr)
    return;
  dirs_.emplace_back(std::move(dir_text), std::move(mapped));
}

std::string MapPath(std::string_view dos_path, EnvLookup env) {
  std::string p = Turned(dos_path, env);
  std::string out = Root(p);
  bool found_all = true;
  Walk(p, FirstComponent(p), out, found_all);
  return out;
}

std::string MapPath(std::string_view dos_path, EnvLookup env, PathCache &cache) {
  std::string p = Turned(dos_path, env);
  std::string out;
  bool found_all;
  std::size_t name = MapDirsOf(p, cache, out, found_all);
  Walk(p, name, out, found_all);
  return out;
}

std::string SpelledPath(std::string_view dos_path, EnvLookup env, const PathCache &cache) {
  std::string p = Turned(dos_path, env);
  std::string out;
  const std::size_t slash = p.rfind('/');
  std::size_t from = 0;
  if (slash != std::string::npos)
    FromCache(p, slash, cache, out, from);
  bool look = false; // nothing is looked up, every component kept as spelled
  Walk(p, from, out, look);
  return out;
}

void KeepSpelledDirs(std::string_view dos_path, EnvLookup env, const std::string &spelled,
                     PathCache &cache) {
  std::string p = Turned(dos_path, env);
  std::size_t slash = p.rfind('/');
  std::size_t spelled_slash = spelled.rfind('/');
  if (slash == std::string::npos || spelled_slash == std::string::npos)
    return;
  cache.Keep(p.substr(0, slash + 1), spelled.substr(0, spelled_slash + 1));
}

std::string MapPathNotAt(std::string_view dos_path, EnvLookup env, PathCache &cache,
                         const std::string &tried) {
  std::string p = Turned(dos_path, env);
  std::string out;
  bool found_all;
  const std::size_t name = MapDirsOf(p, cache, out, found_all);
  const std::string comp = p.substr(name);
  const bool same_dirs = tried.size() >= out.size() && tried.compare(0, out.size(), out) == 0 &&
                         tried.find('/', out.size()) == std::string::npos;
  if (!found_all || !same_dirs || comp.empty() || comp == "." || comp == ".." ||
      comp.find('/') != std::string::npos) {
    Walk(p, name, out, found_all);
    return out;
  }
  // The name was just tried in this very directory and is not there as it is
  // spelled: only its directory is searched.
  const std::string match = FindIgnoringCase(out.empty() ? std::string(".") : out, comp);
  return out + (match.empty() ? comp : match);
}

DosPathParts SplitDosPath(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string_view::npos)
    return {{}, path};
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

std::vector<std::string> DosPathComponents(std::string_view path) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t cut = path.find_first_of("/\\", at);
    if (cut == std::string_view::npos)
      cut = path.size();
    if (cut > at)
      out.emplace_back(path.substr(at, cut - at));
    at = cut + 1;
  }
  return out;
}
