#include "base/map_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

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
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return {};
  std::string best;
  while (const dirent *e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..")
      continue;
    if (SameIgnoringCase(entry, name) && (best.empty() || entry < best))
      best = entry;
  }
  closedir(d);
  return best;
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

std::string MapPath(std::string_view dos_path, EnvLookup env) {
  std::string p(dos_path);
  for (char &c : p)
    if (c == '\\')
      c = '/';
  // A drive letter means nothing on Linux: it stands for the directory that
  // BRAVIK_DRIVE_<letter> names, or for the root when that is not set. "C:BBS"
  // names BBS below the drive's root, like "C:\BBS".
  if (p.size() >= 2 && p[1] == ':' && IsDriveLetter(p[0])) {
    std::string var = "BRAVIK_DRIVE_";
    var += AsciiUpper(p[0]);
    std::string root = env(var.c_str());
    std::string rest = p.substr(2);
    if (!root.empty() && root.back() == '/')
      root.pop_back();
    p = root + (rest.empty() || rest[0] != '/' ? "/" : "") + rest;
  }
  if (p.empty())
    return p;

  std::string out;
  std::size_t i = 0;
  if (p[0] == '/') {
    out = "/";
    i = 1;
  }
  bool found_all = true; // below a component that is not there, nothing can be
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
  return out;
}
