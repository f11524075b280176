// The door's command line: options first, then the board directory. Without
// options the door is the classic one: argument 1 is the board directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/parse_result.h"

struct DoorOptionsRec {
  std::string BoardDir; // the first argument after the options; empty when none
  bool Help = false;    // --help: the usage, exit 0
  bool Version = false; // --version: the version, exit 0
  std::string DropFile; // --dropfile PATH: the board's drop file, read in place of CHAIN.TXT
  std::optional<std::string> BoardName; // --board NAME: the board's name on the screens
  std::optional<std::string> SysopName; // --sysop NAME: the sysop's name
  std::optional<std::string> LogPath;   // --log FILE: the sysop log, at most 80 bytes
  std::int32_t SysopModeLevel = 254;    // --sysop-mode-level N: sysop mode from this level on
};

extern DoorOptionsRec DoorOptions;

/// Reads the arguments after the program's name into out. Only words that
/// begin with "--" before the board directory are options; "--" ends them.
/// Refused: an unknown option, or one that lacks its value.
ParseResult ParseDoorOptions(const std::vector<std::string> &args, DoorOptionsRec &out);

/// Sets DoorOptions to its start values.
void ResetDoorOptions();
