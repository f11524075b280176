// What the installer knows of the boards that write their drop file into a
// directory of their own that they empty between calls: the configuration
// cannot live there.
#pragma once

#include <string>

struct EmptiedDropDir {
  std::string Board;   // "WWIV 5" or "Mystic"; empty: not such a directory
  std::string Node;    // the node's number as the directory names it
  std::string Into;    // a directory of the same board for the configuration
  std::string DoorArg; // the door's argument in the board's command line
  std::string When;    // when the board writes CHAIN.TXT there
};

/// dir, as typed, when it is WWIV 5's instance directory (ROOT/e/N/temp) or
/// Mystic's node directory (ROOT/tempN); Board is empty for any other.
EmptiedDropDir FindEmptiedDropDir(const std::string &dir);

/// text quoted for a POSIX shell where it needs it.
std::string ShellWord(const std::string &text);
