// bravinst: asks the sysop for the board's directories and the two access
// levels and writes them as BRAVIK.QNC into the board's main directory. For
// scripts the answers come as options, and --check looks at a set-up.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/config_rec.h"
#include "base/file_status.h"
#include "base/map_path.h"
#include "base/system_log.h"
#include "base/terminate.h"
#include "installer/boards.h"
#include "installer/check.h"
#include "installer/console.h"
#include "installer/files.h"
#include "installer/options.h"
#include "installer/records.h"

namespace {

// Standard error: the messages for the sysop that are no part of the dialogue.
// The failures among them go to the system log as well.
void Tell(const std::string &line) {
  const std::string text = "bravinst: " + line + "\n";
  ssize_t w = write(STDERR_FILENO, text.data(), text.size());
  (void)w; // nothing is left to tell a failure to
}

// The directory in which the door looks for the files named inside the
// path, mapped as the door maps it.
std::string DoorDirectory(const std::string &path) {
  return DirName(MapPath(ConfigFileIn(path), ProcessEnv));
}

// One line on standard error when the path names no directory that exists;
// the answer is kept all the same, since the board may make it later.
void WarnIfNoDirectory(const std::string &path) {
  const std::string dir = DoorDirectory(path);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    Tell("warning: " + path + " names no existing directory (" + dir + ")");
}

// A path answer: refused when it holds a control character, which no
// directory name has and a cursor key typed without line editing leaves.
// The sysop is told why; nothing is returned then.
[[nodiscard]] std::optional<std::string> ReadPath() {
  std::string answer = ReadLine(Str255::kCapacity, true);
  if (int b = FirstControlByte(answer); b >= 0) {
    SystemLog("refused a path answer that holds the control character " + std::to_string(b) +
              "; nothing was written");
    WriteLine("");
    WriteLine("That answer holds a control character (byte " + std::to_string(b) +
              ", such as the Esc of a cursor key), so it cannot be a directory.");
    WriteLine("Nothing was written. Run bravinst again and type the path plainly.");
    return std::nullopt;
  }
  WarnIfNoDirectory(answer);
  return answer;
}

// A level answer: refused, as ReadPath, when it holds an Esc.
[[nodiscard]] std::optional<std::int16_t> ReadLevel() {
  bool held_esc = false;
  std::int32_t v = ReadInteger(held_esc);
  if (held_esc) {
    SystemLog("refused a level answer that holds an Esc; nothing was written");
    WriteLine("");
    WriteLine("That answer holds the Esc of a cursor or function key, so the number in it");
    WriteLine("cannot be trusted. Nothing was written. Run bravinst again.");
    return std::nullopt;
  }
  return static_cast<std::int16_t>(v);
}

// Shows the example and the prompt, then reads a path answer.
[[nodiscard]] std::optional<std::string> AskPath(const char *example, const char *prompt) {
  SetColor(4);
  WriteLine(example);
  SetColor(14);
  Write(prompt);
  SetColor(15);
  return ReadPath();
}

// Shows the prompt, then reads a level answer in white.
[[nodiscard]] std::optional<std::int16_t> AskLevel(const char *prompt) {
  Write(prompt);
  SetColor(15);
  return ReadLevel();
}

// The answers come in the order a sysop thinks of them, not in the record's.
// Nothing when one was refused: the rest are not asked.
[[nodiscard]] std::optional<ConfigRec> AskQuestions() {
  ClearScreen();
  SetColor(15);
  WriteLine("BRAVIK v2.4 Installation Program  By Tamsolt // Quendry Software ");
  WriteLine("");
  const auto bbs = AskPath("Ex: C:\\BBS", "   Enter full path for BBS: ");
  if (!bbs)
    return std::nullopt;
  WriteLine("");
  const auto gfiles = AskPath("Ex: C:\\BBS\\GFILES", "Enter full path for GFILES: ");
  if (!gfiles)
    return std::nullopt;
  SetColor(15);
  WriteLine("");
  const auto data = AskPath("EX: C:\\BBS\\DATA", "  Enter full path for DATA: ");
  if (!data)
    return std::nullopt;
  WriteLine("");
  ClearScreen();
  SetColor(14);
  WriteLine("");
  const auto sysop = AskLevel(" What is the Sysop's access level (EX: 255): ");
  if (!sysop)
    return std::nullopt;
  WriteLine("");
  SetColor(14);
  const auto cosysop = AskLevel("What is the Co-Sysop's access level (EX: 254): ");
  if (!cosysop)
    return std::nullopt;
  WriteLine("");
  SetColor(15);
  WriteLine("Configuring BRAVIK...");
  ConfigRec c;
  c.BbsPath = *bbs;
  c.GFilesPath = *gfiles;
  c.DataPath = *data;
  c.SysopLevel = *sysop;
  c.CoSysopLevel = *cosysop;
  return c;
}

// WWIV's ChainEdit keeps 79 characters of a door's command line (its
// B) Filename) and drops the rest without a word.
constexpr std::size_t kChainEditFilenameMax = 79;

// The door's command line as the sysop is to enter it, and a word when it
// is longer than ChainEdit takes.
void ShowDoorCommand(const std::string &command, const std::string &note) {
  WriteLine("   " + command + note);
  if (command.size() > kChainEditFilenameMax) {
    WriteLine("That is " + std::to_string(command.size()) + " characters; WWIV's ChainEdit keeps " +
              std::to_string(kChainEditFilenameMax) + " of a command line and cuts");
    WriteLine("the rest without a word: there, give the door a directory with a shorter path.");
  }
}

// A board that empties its drop-file directory between calls would take the
// file with it, and one that makes the directory only for a call has none
// yet: the sysop gets the command line that writes the file elsewhere, with
// his own answers (c), and the door's command line that goes with it.
void ShowKeepItElsewhere(const EmptiedDropDir &d, const ConfigRec &c, bool dir_exists) {
  if (dir_exists) {
    WriteLine(d.Board + " empties " + c.BbsPath.Str() + " between calls and writes");
    WriteLine("CHAIN.TXT there " + d.When + ", so this file will be gone. Keep the");
  } else {
    WriteLine(d.Board + " makes " + c.BbsPath.Str() + " only for a call, writes CHAIN.TXT");
    WriteLine("there " + d.When + " and empties it after the call. Keep the");
  }
  WriteLine("configuration in a directory of its own:");
  WriteLine("");
  WriteLine("   bravinst --bbs " + ShellWord(c.BbsPath.Str()) + " --gfiles " +
            ShellWord(c.GFilesPath.Str()) + " \\");
  WriteLine("       --data " + ShellWord(c.DataPath.Str()) + " --sysop-level " +
            std::to_string(c.SysopLevel) + " --cosysop-level " + std::to_string(c.CoSysopLevel) +
            " \\");
  WriteLine("       --into " + ShellWord(d.Into));
  WriteLine("");
  WriteLine("and register the door in your board's setup as a program that runs at");
  WriteLine("each logon, a standard I/O (stdio) door started with that directory:");
  WriteLine("");
  ShowDoorCommand("bravik " + ShellWord(d.DoorArg),
                  std::string("      (") +
                      (d.Board == "Mystic" ? "%3: the node number" : "%N: the instance number") +
                      ")");
  WriteLine("");
  if (d.Board == "Mystic") {
    WriteLine("Mystic: menu command DC, with the hot key FIRSTCMD.");
  } else {
    WriteLine("WWIV 5: in wwiv.ini, LOGON_CMD = that command line and SPAWNOPT[LOGON] = STDIO");
    WriteLine("(plain STDIO: with BINARY a caller who hangs up leaves the node busy), or a");
    WriteLine("chain in ChainEdit (//CE) with Exec Mode STDIO.");
  }
  WriteLine("The manual page bravik(1), section BOARDS, says where each board's guide is.");
}

// How to go on from here, for the boards that run on Linux.
void ShowClosingScreen(const std::string &file, const ConfigRec &c) {
  SetColor(7);
  ClearScreen();
  WriteLine("BRAVIK is configured: " + file);
  WriteLine("");
  if (const EmptiedDropDir d = FindEmptiedDropDir(c.BbsPath.Str()); !d.Board.empty()) {
    ShowKeepItElsewhere(d, c, true);
    return;
  }
  WriteLine("Now register the door in your board's setup as a program that runs at");
  WriteLine("each logon, a standard I/O (stdio) door started with its directory:");
  WriteLine("");
  ShowDoorCommand("bravik " + DirectoryOf(file), "");
  WriteLine("");
  WriteLine("WWIV 5: LOGON_CMD, STDIO. Synchronet: SCFG. Mystic: menu command DC / FIRSTCMD.");
  WriteLine("The manual page bravik(1), section BOARDS, says where each board's guide is.");
}

// The file could not be made: where the board makes the directory only for
// a call, the sysop learns where to keep the file instead.
void ShowCannotCreate(const std::string &file, const ConfigRec &c) {
  WriteLine("Uh oh, Error in configuring..");
  struct stat st;
  const EmptiedDropDir d = FindEmptiedDropDir(c.BbsPath.Str());
  if (d.Board.empty() || stat(DirName(file).c_str(), &st) == 0)
    return;
  WriteLine("");
  ShowKeepItElsewhere(d, c, false);
}

// Exit status 1 when an answer was refused, so nothing was written.
int RunDialogue() {
  ConsoleStart();
  const std::optional<ConfigRec> config = AskQuestions();
  if (!config) {
    ConsoleFlush();
    return 1;
  }
  // The main directory as typed is the base of the name, unchanged.
  const std::string file = MapPath(ConfigFileIn(config->BbsPath.Str()), ProcessEnv);
  const ConfigBytes rec = EncodeConfig(*config);
  switch (ReplaceFile(file, rec.data(), rec.size()).Done) {
  case WriteResult::CannotCreate:
    ShowCannotCreate(file, *config);
    break;
  case WriteResult::CannotWrite:
    WriteLine("Error:  Cannot Write CONFIG.QNC");
    break;
  case WriteResult::Written:
    ShowClosingScreen(file, *config);
    break;
  }
  ConsoleFlush();
  return 0;
}

// Creates dir and the directories above it that are missing.
FileStatus MakeDirectories(const std::string &dir) {
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/')
      continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return FileStatus::Os(errno);
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return FileStatus::Os(ENOTDIR);
  return {};
}

// The five answers from the command line: nothing is asked, and each message
// is one line, the failures on standard error with exit code 1.
int RunAnswers(const InstallerOptions &o) {
  ConfigRec c;
  c.BbsPath = o.BbsPath;
  c.GFilesPath = o.GFilesPath;
  c.DataPath = o.DataPath;
  c.SysopLevel = o.SysopLevel;
  c.CoSysopLevel = o.CoSysopLevel;
  if (const EmptiedDropDir d = FindEmptiedDropDir(o.BbsPath); o.Into.empty() && !d.Board.empty())
    Tell("warning: " + d.Board + " empties " + o.BbsPath +
         " between calls, and BRAVIK.QNC with it; give --into " + ShellWord(d.Into) +
         " and the door that directory");
  const std::string base = o.Into.empty() ? o.BbsPath : o.Into;
  const std::string file = MapPath(ConfigFileIn(base), ProcessEnv);
  if (!o.Into.empty()) {
    if (FileStatus st = MakeDirectories(DirName(file)); st.Failed()) {
      SystemLogFile("cannot create the directory", DirName(file), st.Errno());
      Tell("cannot create the directory " + DirName(file) + ": " + std::strerror(st.Errno()));
      return 1;
    }
  }
  // Looked at once --into has made its directory, which the answers may name.
  for (const std::string *p : {&o.BbsPath, &o.GFilesPath, &o.DataPath})
    WarnIfNoDirectory(*p);
  const ConfigBytes rec = EncodeConfig(c);
  // The replace sends its own failures to the system log, with the step
  // that failed.
  const WriteResult w = ReplaceFile(file, rec.data(), rec.size());
  switch (w.Done) {
  case WriteResult::CannotCreate:
    Tell("cannot create " + file + ": " + FailureReason(w.Status));
    return 1;
  case WriteResult::CannotWrite:
    Tell("cannot write " + file + ": " + FailureReason(w.Status) + "; the old file is kept");
    return 1;
  case WriteResult::Written:
    break;
  }
  Write("BRAVIK is configured: " + file + "\n");
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  std::set_terminate(TerminateQuietly);
  SystemLogOpen("bravinst");
  InstallerOptions opts;
  if (ParseResult r = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), opts);
      r.Failed()) {
    SystemLog("options refused: " + r.Why());
    Tell(r.Why());
    Tell("try 'bravinst --help' for more information");
    return 2;
  }
  switch (opts.Mode) {
  case RunMode::Help:
    Write(HelpText());
    return 0;
  case RunMode::Version:
    Write(VersionText());
    return 0;
  case RunMode::Check:
    return RunCheck(opts.CheckDir, opts.User, opts.Door);
  case RunMode::Messages:
  case RunMode::News:
    return RunRecords(opts);
  case RunMode::Answers:
    return RunAnswers(opts);
  case RunMode::Dialogue:
    break;
  }
  return RunDialogue();
}
