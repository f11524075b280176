// bravinst: asks the sysop for the board's directories and the two access
// levels and writes them as BRAVIK.QNC into the board's main directory. For
// scripts the answers come as options, and --check looks at a set-up.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/config_rec.h"
#include "base/map_path.h"
#include "base/system_log.h"
#include "installer/check.h"
#include "installer/console.h"
#include "installer/files.h"
#include "installer/options.h"

namespace {

ConfigRec Config; // starts as zero bytes; the answers fill it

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
  return DirName(MapPath(path + "\\BRAVIK.QNC", ProcessEnv));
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
std::string ReadPath() {
  std::string answer = ReadLine(Str255::kCapacity, true);
  if (int b = FirstControlByte(answer); b >= 0) {
    SystemLog("refused a path answer that holds the control character " + std::to_string(b) +
              "; nothing was written");
    WriteLine("");
    WriteLine("That answer holds a control character (byte " + std::to_string(b) +
              ", such as the Esc of a cursor key), so it cannot be a directory.");
    WriteLine("Nothing was written. Run bravinst again and type the path plainly.");
    ConsoleFlush();
    std::exit(1);
  }
  WarnIfNoDirectory(answer);
  return answer;
}

std::int16_t ReadLevel() {
  bool held_esc = false;
  std::int32_t v = ReadInteger(held_esc);
  if (held_esc) {
    SystemLog("refused a level answer that holds an Esc; nothing was written");
    WriteLine("");
    WriteLine("That answer holds the Esc of a cursor or function key, so the number in it");
    WriteLine("cannot be trusted. Nothing was written. Run bravinst again.");
    ConsoleFlush();
    std::exit(1);
  }
  return static_cast<std::int16_t>(v);
}

// The answers come in the order a sysop thinks of them, not in the record's.
void AskQuestions() {
  ClearScreen();
  SetColor(15);
  WriteLine("BRAVIK v2.4 Installation Program  By Tamsolt // Quendry Software ");
  WriteLine("");
  SetColor(4);
  WriteLine("Ex: C:\\BBS");
  SetColor(14);
  Write("   Enter full path for BBS: ");
  SetColor(15);
  Config.BbsPath = ReadPath();
  WriteLine("");
  SetColor(4);
  WriteLine("Ex: C:\\BBS\\GFILES");
  SetColor(14);
  Write("Enter full path for GFILES: ");
  SetColor(15);
  Config.GFilesPath = ReadPath();
  SetColor(15);
  WriteLine("");
  SetColor(4);
  WriteLine("EX: C:\\BBS\\DATA");
  SetColor(14);
  Write("  Enter full path for DATA: ");
  SetColor(15);
  Config.DataPath = ReadPath();
  WriteLine("");
  ClearScreen();
  SetColor(14);
  WriteLine("");
  Write(" What is the Sysop's access level (EX: 255): ");
  SetColor(15);
  Config.SysopLevel = ReadLevel();
  WriteLine("");
  SetColor(14);
  Write("What is the Co-Sysop's access level (EX: 254): ");
  SetColor(15);
  Config.CoSysopLevel = ReadLevel();
  WriteLine("");
  SetColor(15);
  WriteLine("Configuring BRAVIK...");
}

// How to go on from here, for the boards that run on Linux.
void ShowClosingScreen(const std::string &file) {
  SetColor(7);
  ClearScreen();
  WriteLine("BRAVIK is configured: " + file);
  WriteLine("");
  WriteLine("Now register the door in your board's setup as a program that runs at");
  WriteLine("each logon, a standard I/O (stdio) door started with its directory:");
  WriteLine("");
  WriteLine("   bravik " + DirectoryOf(file));
  WriteLine("");
  WriteLine("WWIV 5: ChainEdit (//CE). Synchronet: SCFG. Mystic: menu command DC / FIRSTCMD.");
  WriteLine("The manual page bravik(1), section BOARDS, has every screen and line to enter.");
}

int RunDialogue() {
  ConsoleStart();
  AskQuestions();
  // The main directory as typed is the base of the name, unchanged.
  const std::string file = MapPath(Config.BbsPath.Str() + "\\BRAVIK.QNC", ProcessEnv);
  const ConfigBytes rec = EncodeConfig(Config);
  switch (ReplaceFile(file, rec.data(), rec.size())) {
  case WriteResult::CannotCreate:
    WriteLine("Uh oh, Error in configuring..");
    break;
  case WriteResult::CannotWrite:
    WriteLine("Error:  Cannot Write CONFIG.QNC");
    break;
  case WriteResult::Written:
    ShowClosingScreen(file);
    break;
  }
  ConsoleFlush();
  return 0;
}

// Creates dir and the directories above it that are missing.
bool MakeDirectories(const std::string &dir, int &err) {
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/')
      continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      err = errno;
      return false;
    }
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
    return false;
  }
  return true;
}

// The five answers from the command line: nothing is asked, and each message
// is one line, the failures on standard error with exit code 1.
int RunAnswers(const InstallerOptions &o) {
  for (const std::string *p : {&o.BbsPath, &o.GFilesPath, &o.DataPath})
    WarnIfNoDirectory(*p);
  ConfigRec c;
  c.BbsPath = o.BbsPath;
  c.GFilesPath = o.GFilesPath;
  c.DataPath = o.DataPath;
  c.SysopLevel = o.SysopLevel;
  c.CoSysopLevel = o.CoSysopLevel;
  const std::string base = o.Into.empty() ? o.BbsPath : o.Into;
  const std::string file = MapPath(base + "\\BRAVIK.QNC", ProcessEnv);
  int err = 0;
  if (!o.Into.empty() && !MakeDirectories(DirName(file), err)) {
    SystemLogFile("cannot create the directory", DirName(file), err);
    Tell("cannot create the directory " + DirName(file) + ": " + std::strerror(err));
    return 1;
  }
  const ConfigBytes rec = EncodeConfig(c);
  // The replace sends its own failures to the system log, with the step
  // that failed.
  switch (ReplaceFile(file, rec.data(), rec.size(), &err)) {
  case WriteResult::CannotCreate:
    Tell("cannot create " + file + ": " + std::strerror(err));
    return 1;
  case WriteResult::CannotWrite:
    Tell("cannot write " + file + ": " + std::strerror(err) + "; the old file is kept");
    return 1;
  case WriteResult::Written:
    break;
  }
  Write("BRAVIK is configured: " + file + "\n");
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  SystemLogOpen("bravinst");
  InstallerOptions opts;
  std::string error;
  if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), opts, error)) {
    SystemLog("options refused: " + error);
    Tell(error);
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
    return RunCheck(opts.CheckDir, opts.CheckDropFile);
  case RunMode::Answers:
    return RunAnswers(opts);
  case RunMode::Dialogue:
    break;
  }
  return RunDialogue();
}
