// Holds a real program still inside its rename() over a file of a given name,
// through a shim preloaded for the tests alone: the test sees the program
// arrive there, does what it means to do at that point (a signal), and lets it
// go on. No timing is involved.
#pragma once

#include <chrono>
#include <string>

#include "support/program.h"
#include "support/temp_dir.h"

class RenamePause {
public:
  /// The first rename whose new path ends in the file name name.
  explicit RenamePause(std::string name);
  ~RenamePause();
  RenamePause(const RenamePause &) = delete;
  RenamePause &operator=(const RenamePause &) = delete;

  /// The program's options with the shim and its settings added.
  ProgramOptions Add(ProgramOptions o) const;
  /// True once the program waits in that rename; false at the deadline.
  bool Reached(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  /// The program goes on with the rename.
  void Release();

private:
  std::string name_;
  TempDir fifos_;
  int paused_ = -1, go_ = -1;
  bool released_ = false;
};
