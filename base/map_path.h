// DOS paths as the sysop typed them or the board wrote them, mapped to the
// Linux paths that both programs open.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Looks up an environment variable: its value, empty when it is not set.
using EnvLookup = std::string (*)(const char *name);

/// c in capitals when it is an ASCII letter; whether a and b are the same
/// text but for the letter case of ASCII letters, as the paths' names are
/// compared.
char AsciiUpper(char c);
bool SameIgnoringCase(std::string_view a, std::string_view b);

/// The value of the variable in this process's environment.
std::string ProcessEnv(const char *name);

/// The Linux path to open for dos_path. Backslashes become slashes; a leading
/// drive letter and colon stands for the directory that the variable
/// BRAVIK_DRIVE_<letter> (the letter in capitals) names, looked up with env,
/// and for the root when that is empty. Every component that does not exist in
/// that spelling takes the name of the entry of its directory that matches it
/// ignoring ASCII case (the first in byte order), or keeps its spelling when
/// none does, so a new file gets the name as the program spells it. A trailing
/// slash stays; repeated slashes count as one.
std::string MapPath(std::string_view dos_path, EnvLookup env);

/// The directories a program has mapped so far, each with the Linux directory
/// it was found as, so that a directory is looked up only once in a run. A
/// directory that was not found whole is not kept: it is looked up again next
/// time. The program owns the cache and passes it to each mapping; files are
/// never kept, since other nodes make and replace them.
class PathCache {
public:
  /// Forgets every directory; the next mapping of each looks it up again.
  void Clear() { dirs_.clear(); }
  /// The directory mapped for dir_text (the text up to and including its last
  /// slash, backslashes and drive letter already turned), or nullptr.
  const std::string *Find(std::string_view dir_text) const;
  /// The length of the longest text kept that is dir_text's start, its
  /// mapping in mapped; 0 (mapped unchanged) when none is.
  std::size_t LongestAbove(std::string_view dir_text, std::string &mapped) const;
  /// Keeps the mapping; at most kMaxDirs are kept, and a text kept already
  /// keeps its first mapping.
  void Keep(std::string dir_text, std::string mapped);

  static constexpr std::size_t kMaxDirs = 32;

private:
  std::vector<std::pair<std::string, std::string>> dirs_;
};

/// MapPath with every directory taken from the cache or, when it is not there,
/// looked up and kept in it. The file name itself is looked up each time.
std::string MapPath(std::string_view dos_path, EnvLookup env, PathCache &cache);
/// The path to try first for dos_path, with nothing looked up: the
/// directories the cache holds as they were found, every other component as
/// it is spelled. A board's paths are mostly spelled as they exist; when a
/// file opens at this path, each of its components exists in that spelling,
/// so MapPath would give this very path, and KeepSpelledDirs keeps its
/// directories for the next mapping.
std::string SpelledPath(std::string_view dos_path, EnvLookup env, const PathCache &cache);
void KeepSpelledDirs(std::string_view dos_path, EnvLookup env, const std::string &spelled,
                     PathCache &cache);
/// MapPath with the cache for a path whose SpelledPath, tried, names no file:
/// when its directories map to the ones tried, the name is known to be missing
/// as it is spelled, and only its directory is searched for it.
std::string MapPathNotAt(std::string_view dos_path, EnvLookup env, PathCache &cache,
                         const std::string &tried);
/// A DOS path (or a Linux one) cut after its last backslash or slash: the
/// directory part with that separator ("" when there is none) and the name.
struct DosPathParts {
  std::string_view Dir;
  std::string_view Name;
};
DosPathParts SplitDosPath(std::string_view path);
/// The components of a DOS path (or a Linux one), backslashes read as
/// slashes, empty ones left out: "C:\\BBS\\" gives "C:" and "BBS".
std::vector<std::string> DosPathComponents(std::string_view path);

/// The directory that holds the file at path (a Linux path): "." when path has
/// no slash, "/" for a file in the root.
std::string DirName(const std::string &path);
/// The last component of path: all of it when it has no slash, "" after a
/// trailing slash.
std::string BaseName(const std::string &path);
/// rel in the directory dir: rel alone when dir is "" or ".".
std::string JoinPath(const std::string &dir, const std::string &rel);
