// The installer's command line: nothing for the dialogue, the five answers as
// options for scripts, a check of an existing set-up, help and version.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/door_options.h"
#include "base/parse_result.h"

enum class RunMode {
  Dialogue, // no options: the five questions
  Answers,  // the five answers given as options; nothing is asked
  Check,    // --check DIR
  Messages, // --messages DIR: the messages for next users, shown or one deleted
  News,     // --news DIR: the news bulletin, shown, killed or written
  Help,     // --help
  Version,  // --version
};

struct InstallerOptions {
  RunMode Mode = RunMode::Dialogue;
  std::string BbsPath, GFilesPath, DataPath; // as given, never cut
  std::int16_t SysopLevel = 0, CoSysopLevel = 0;
  std::string Into;     // --into DIR; empty: the --bbs directory
  std::string CheckDir; // --check DIR
  std::string User;     // --user NAME, with --check: the board's user
  DoorOptionsRec Door;  // with --check: the door's options (--dropfile among them) as the board
                        // gives them
  // --messages and --news: the node directory whose BRAVIK.QNC names GFILES,
  // or GFilesPath (--gfiles) in its place.
  std::string RecordsDir;
  int DeleteMessage = 0; // --delete N, 1 to 5; 0: show the messages
  bool KillNews = false; // --kill
  std::string WriteNews; // --write FILE, "-" for standard input; empty: none
  bool Json = false;     // --json: one JSON document in place of the text
};

/// Reads the arguments after the program's name. Refused: an option that is
/// unknown, lacks its value, comes twice, has a bad value or does not go with
/// the others. --help and --version take effect where they stand, as GNU
/// programs have them.
ParseResult ParseOptions(const std::vector<std::string> &args, InstallerOptions &out);

/// Every option of the installer, in the order of its help.
std::span<const OptionSpec> InstallerOptionTable();

/// What --help writes to standard output.
std::string HelpText();
/// What --version writes to standard output.
std::string VersionText();

/// The first control byte of text (below 32, or 127), or -1 when none is there.
int FirstControlByte(const std::string &text);
