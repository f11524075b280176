// The door's command line: options first, then the board directory. Without
// options the door is the classic one: argument 1 is the board directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/parse_result.h"

/// The character set of the caller's line (the files stay code page 437).
enum class WireCharset : std::uint8_t {
  Cp437, // the bytes as they are: a DOS terminal, or a board that converts them
  Utf8,  // UTF-8 both ways
  Auto,  // UTF-8 when the caller's ANSI terminal says it takes it
};

struct DoorOptionsRec {
  std::string BoardDir;                     // the first argument after the options; empty when none
  bool Help = false;                        // --help: the usage, exit 0
  bool Version = false;                     // --version: the version, exit 0
  WireCharset Charset = WireCharset::Cp437; // --charset: what goes out, and the keys
  std::optional<bool> Utf8Keys;             // --keys: the keys alone; unset: as Charset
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

/// What --help writes: the command line and one line per option, each line
/// ending CR LF as everything the door writes.
std::string DoorUsageText();
/// What --version writes.
std::string DoorVersionText();

/// Sets DoorOptions to its start values.
void DoorOptionsReset();
