// The door's command line: options first, then the board directory. Without
// options the door is the classic one: argument 1 is the board directory.
#pragma once

#include <string>
#include <vector>

#include "base/parse_result.h"

struct DoorOptionsRec {
  std::string BoardDir; // the first argument after the options; empty when none
  bool Help = false;    // --help: the usage, exit 0
  bool Version = false; // --version: the version, exit 0
};

extern DoorOptionsRec DoorOptions;

/// Reads the arguments after the program's name into out. Only words that
/// begin with "--" before the board directory are options; "--" ends them.
/// Refused: an unknown option, or one that lacks its value.
ParseResult ParseDoorOptions(const std::vector<std::string> &args, DoorOptionsRec &out);

/// What --help writes: the command line and one line per option, each line
/// ending CR LF as everything the door writes.
std::string DoorUsageText();
/// What --version writes.
std::string DoorVersionText();

/// Sets DoorOptions to its start values.
void DoorOptionsReset();
