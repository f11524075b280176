#include "installer/complete.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/map_path.h"

namespace {

bool StartsIgnoringCase(const std::string &name, const std::string &prefix) {
  return name.size() >= prefix.size() &&
         SameIgnoringCase(std::string_view(name).substr(0, prefix.size()), prefix);
}

} // namespace

PathCompletion CompletePath(const std::string &word) {
  PathCompletion out;
  const DosPathParts parts = SplitDosPath(word);
  const std::string dir_part(parts.Dir);
  const std::string base(parts.Name);
  // A bare drive ("C:") has no directory to look in yet.
  if (dir_part.empty() && base.size() >= 2 && base[1] == ':')
    return out;
  std::string dir = dir_part.empty() ? std::string() : MapPath(dir_part, ProcessEnv);
  if (dir.empty())
    dir.push_back('.');

  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..")
        continue;
      if (name[0] == '.' && (base.empty() || base[0] != '.'))
        continue; // hidden entries only when asked for
      if (StartsIgnoringCase(name, base))
        names.push_back(name);
    }
    closedir(d);
  }
  if (names.empty())
    return out;
  std::sort(names.begin(), names.end());

  // What every match shares beyond the typed part, taken from the first in
  // byte order (the one the door would open), letter case ignored.
  std::string shared = names[0].substr(base.size());
  for (const std::string &n : names) {
    std::size_t k = 0;
    while (k < shared.size() && base.size() + k < n.size() &&
           AsciiUpper(n[base.size() + k]) == AsciiUpper(shared[k]))
      ++k;
    shared.resize(k);
  }
  out.Insert = shared;
  if (names.size() == 1) {
    struct stat st;
    const std::string full = (dir == "." ? "" : dir + (dir.back() == '/' ? "" : "/")) + names[0];
    if (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const bool dos = word.find('\\') != std::string::npos ||
                       (word.size() >= 2 && word[1] == ':' && word.find('/') == std::string::npos);
      out.Insert += dos ? '\\' : '/';
    }
  } else {
    out.Choices = names;
  }
  return out;
}
