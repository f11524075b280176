// The door's command line: options first, then the board directory. Without
// options the door is the classic one: argument 1 is the board directory.
#pragma once

#include <string>
#include <vector>

#include "base/door_options.h"
#include "base/parse_result.h"

/// What the command line asks of the door besides its options.
struct DoorCommandLine {
  bool Help = false;                // --help: the usage, exit 0
  bool Version = false;             // --version: the version, exit 0
  std::string BoardDir;             // the first word after the options; empty when none
  std::vector<std::string> Ignored; // the words after the board directory, not read
};

extern DoorOptionsRec DoorOptions;

/// Reads the arguments after the program's name into line and options. Only
/// words that begin with "--" before the board directory are options; "--"
/// ends them. Refused: an unknown option, one that lacks its value or has
/// one it does not take, one given twice, a bad value. --help and --version
/// take effect where they stand.
ParseResult ParseDoorOptions(const std::vector<std::string> &args, DoorCommandLine &line,
                             DoorOptionsRec &options);

/// What --help writes: the command line and one line per option, each line
/// ending CR LF as everything the door writes.
std::string DoorUsageText();
/// What --version writes.
std::string DoorVersionText();

/// Sets DoorOptions to its start values.
void DoorOptionsReset();
