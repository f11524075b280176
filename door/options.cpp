/*
 * Turns the program's arguments into a DoorCommandLine and a DoorOptionsRec, and builds the help
 * and version texts. ReadCommandLine sorts the words by DoorOptionTable, and TakeDoorOption then
 * checks and stores each option's value. The usage text is made from the same table.
 */
#include "door/options.h"

#include "base/command_line.h"

DoorOptionsRec DoorOptions;

void DoorOptionsReset() { DoorOptions = DoorOptionsRec{}; }

ParseResult ParseDoorOptions(const std::vector<std::string> &args, DoorCommandLine &line,
                             DoorOptionsRec &options) {
  // Both results start from defaults, so nothing of an earlier call remains. After a refused
  // value, options may still hold those taken before it.
  line = DoorCommandLine{};
  options = DoorOptionsRec{};
  CommandLine read;
  if (ParseResult r = ReadCommandLine(args, DoorOptionTable(), {WordRule::EndOptions, false}, read);
      r.Failed())
    return r;
  line.Help = read.Find(kDoorHelp) != nullptr;
  line.Version = read.Find(kDoorVersion) != nullptr;
  // Help and version are asked for as they stand; nothing else counts then.
  if (read.Ended())
    return {};
  for (const GivenOption &g : read.Options)
    if (ParseResult r = TakeDoorOption(g.Id, g.Value, options); r.Failed())
      return r;
  // For "/bbs --log x" BoardDir is /bbs, and Ignored gets --log and x.
  if (!read.Words.empty()) {
    line.BoardDir = read.Words.front();
    line.Ignored.assign(read.Words.begin() + 1, read.Words.end());
  }
  return {};
}

std::string DoorUsageText() {
  return "Usage: bravik [OPTION]... BOARD-DIRECTORY\r\n"
         "The logon door: the board runs it for every caller, with the directory\r\n"
         "that holds its BRAVIK.QNC.\r\n"
         "\r\n" +
         OptionHelpLines(DoorOptionTable(), "\r\n") +
         "  --                    ends the options: the next word is the directory\r\n"
         "\r\n"
         "Exit status: 0, also when the door tells the caller why it cannot run; a\r\n"
         "run-time error's code; 2 for an option it does not know or a bad value.\r\n"
         "\r\n"
         "Full documentation: man bravik\r\n";
}

std::string DoorVersionText() { return "bravik " BRAVIK_VERSION "\r\n"; }
