// Small helpers for the unit tests: a temporary directory, readable bytes, and
// a run of the door against the fake platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/fake_platform.h"

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const; // "" when absent
  bool Exists(std::string_view name) const;
  std::string Mkdir(std::string_view name) const;

private:
  std::string path_;
};

// Bytes as readable text: \e, \r, \n, \xNN.
std::string Esc(std::string_view bytes);
// A length-prefixed field of 1 + cap bytes.
std::string Field(std::string_view text, std::size_t cap);
// The 774-byte configuration record.
std::string ConfigFile(std::string_view gfiles, std::string_view data, std::string_view bbs,
                       int sysop, int cosysop);
// The 29 lines of a drop file, each followed by the line end.
std::string ChainLines(const std::vector<std::string> &lines, std::string_view eol = "\r\n");
// A caller's drop file with the given changes: line number (1-based) to text.
std::vector<std::string> DefaultChain(const std::string &gfiles_dir);

// Runs the door's start-up and main sequence with the fake platform; returns
// the exit code (0 for a hang-up).
int RunDoor();
