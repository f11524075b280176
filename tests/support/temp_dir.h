// A directory of its own for each test, and looks at what a program left in
// one: the whole file, the names, every entry with its bytes.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

/// A directory under $TMPDIR (or /tmp), removed with all it holds at the end,
/// also where a test took rights away to provoke a failure. A relative name is
/// taken inside the directory, an absolute one as it is.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &Path() const { return path_; } // absolute, no trailing '/'
  std::string File(std::string_view name) const;    // the absolute path meant
  /// Makes the folders above the file; a failure fails the test.
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;  // "" when absent
  bool Exists(std::string_view name) const;       // also a dangling link
  std::string Mkdir(std::string_view name) const; // with its parents; the path
  /// The path of every file below the directory (not the folders), relative.
  std::set<std::string> Files() const;

private:
  std::string path_;
};

/// The whole file, or "" when it cannot be opened.
std::string ReadWholeFile(const std::string &path);
/// The names in dir, dot files included, sorted.
std::vector<std::string> Entries(const std::string &dir);
/// Whether name is the lock file of a record (".MESSAGE.QND.lock"): the first
/// save of a record makes it, and it stays for every later save.
bool IsLockFile(const std::string &name);
/// Entries without the records' lock files.
std::vector<std::string> EntriesBesideLocks(const std::string &dir);
/// Every file and directory below dir, relative to it, a directory with '/'
/// at its end, sorted: what a program made or removed anywhere below dir.
std::vector<std::string> Tree(const std::string &dir);
/// Every entry of dir with its bytes; a directory shows as "<dir>", a missing
/// dir as one entry "<absent>". Equal snapshots: nothing lost, nothing left.
std::map<std::string, std::string> Snapshot(const std::string &dir);
/// Snapshot without the records' lock files.
std::map<std::string, std::string> SnapshotBesideLocks(const std::string &dir);
