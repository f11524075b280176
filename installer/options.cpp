#include "installer/options.h"

#include <cstdio>
#include <string_view>

#include "base/board_records.h"
#include "base/command_line.h"
#include "base/integer.h"
#include "base/open_file.h"
#include "base/shortstr.h"

#ifndef BRAVIK_VERSION
#error "the build names the version"
#endif

namespace {

enum InstallerOptionId : int {
  kBbs = 100, // the five answers first, in the order of the questions
  kGFiles,
  kData,
  kSysopLevel,
  kCoSysopLevel,
  kInto,
  kCheck,
  kUser,
  kDropFile,
  kMessages, // the sysop's commands on the board's records
  kNews,
  kDelete,
  kKill,
  kWrite,
  kJson,
  kHelp,
  kVersion,
};

constexpr OptionSpec kOptions[] = {
    {kBbs, "--bbs", "PATH", "the board directory, where the board writes CHAIN.TXT"},
    {kGFiles, "--gfiles", "PATH",
     "the GFILES directory, where the door keeps Message.QND\n"
     "and NEWS.QND"},
    {kData, "--data", "PATH", "the board's DATA directory (kept, not used by the door)"},
    {kSysopLevel, "--sysop-level", "N", "the sysop's access level"},
    {kCoSysopLevel, "--cosysop-level", "N", "the co-sysop's access level"},
    {kInto, "--into", "DIR",
     "write DIR/BRAVIK.QNC, creating DIR when it is missing,\n"
     "in place of the file in the --bbs directory"},
    {kCheck, "--check", "DIR",
     "check DIR/BRAVIK.QNC the way the door uses it, as the\n"
     "user who runs bravinst; write nothing. Run as root,\n"
     "it checks as the owner of DIR or as --user NAME"},
    {kUser, "--user", "NAME", "with --check as root: the user the board runs as"},
    {kDropFile, "--dropfile", "PATH",
     "with --check: the drop file the board names to the door\n"
     "(bravik --dropfile PATH) in place of its CHAIN.TXT"},
    // The door's own options, which --check takes with their meaning in the
    // door.
    {kDoorSysopModeLevel, "--sysop-mode-level", "N",
     "with --check: the door's level for sysop mode"},
    {kDoorLog, "--log", "FILE", "with --check: the sysop log the door is given"},
    {kDoorCharset, "--charset", "SET", "with --check: what the door's line speaks"},
    {kDoorKeys, "--keys", "SET", "with --check: how the door takes the caller's keys"},
    {kDoorBoard, "--board", "NAME", "with --check: the board's name the door is given"},
    {kDoorSysop, "--sysop", "NAME", "with --check: the sysop's name the door is given"},
    {kDoorSocket, "--socket", "HOW", "with --check: how the door speaks the board's socket"},
    {kDoorPauseAtEnd, "--pause-at-end", "", "with --check: the door pauses after its last screen"},
    {kDoorIdleLimit, "--idle-limit", "MINUTES",
     "with --check: how long the door lets a caller be\n"
     "silent"},
    {kMessages, "--messages", "",
     "show the five messages for next users of DIR's GFILES\n"
     "(or of --gfiles PATH) as callers see them, numbered 1-5"},
    {kNews, "--news", "", "show the news bulletin as callers are shown it"},
    {kDelete, "--delete", "N", "with --messages: delete message N as the sysop's D does"},
    {kKill, "--kill", "", "with --news: kill the news, as the sysop's K does"},
    {kWrite, "--write", "FILE",
     "with --news: the bulletin from FILE (- for standard\n"
     "input), dated today, as the sysop's W writes it"},
    {kJson, "--json", "", "with --messages or --news: one JSON document"},
    {kHelp, "--help", "", "show this help and exit", true},
    {kVersion, "--version", "", "show the version and exit", true},
};

constexpr int kAnswerCount = 5;

std::string Quoted(std::string_view s) { return "'" + ShownWord(s) + "'"; }

// A path as a typed answer holds it: a line of at most 255 characters.
ParseResult CheckPath(std::string_view name, const std::string &value) {
  if (int b = FirstControlByte(value); b >= 0) {
    char what[64];
    std::snprintf(what, sizeof what, "holds the control character %d", b);
    return ParseResult::Fail(std::string(name) + ": " + Quoted(value) + " " + what);
  }
  if (value.size() > Str255::kCapacity)
    return ParseResult::Fail(std::string(name) + ": longer than 255 characters");
  return {};
}

ParseResult CheckLevel(std::string_view name, const std::string &value, std::int16_t &out) {
  std::int32_t v = 0;
  // A typed answer keeps the first 32 characters of a longer word; an option
  // is one whole word, so a longer one is refused rather than cut.
  if (value.size() > kIntegerMaxChars)
    return ParseResult::Fail(std::string(name) + ": " + Quoted(value) + " is longer than " +
                             std::to_string(kIntegerMaxChars) +
                             " characters, the most a number has");
  if (value.empty() || !ParseInteger(value, v))
    return ParseResult::Fail(std::string(name) + ": " + Quoted(value) +
                             " is not a whole number (such as 255, -1 or $FF)");
  // The record keeps the low 16 bits, as it does for a typed level.
  out = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
  return {};
}

// A message number as the list shows it: 1 to 5.
ParseResult CheckMessageNumber(const std::string &value, int &out) {
  if (value.size() != 1 || value[0] < '1' || value[0] > '0' + static_cast<int>(kMessageLineCount))
    return ParseResult::Fail("--delete: " + Quoted(value) +
                             " is no message number; the messages are numbered 1 to 5, "
                             "oldest first, as bravinst --messages lists them");
  out = value[0] - '0';
  return {};
}

// The sysop's commands on the records: --messages or --news, the node
// directory or --gfiles, and what to do.
ParseResult CheckRecordOptions(const CommandLine &line, InstallerOptions &out) {
  auto given = [&](int id) { return line.Find(id) != nullptr; };
  const bool messages = given(kMessages), news = given(kNews);
  if (messages && news)
    return ParseResult::Fail("--messages and --news go one at a time");
  const std::string what = messages ? "--messages" : "--news";
  if (given(kDelete) && !messages)
    return ParseResult::Fail("--delete goes with --messages");
  for (int id : {kKill, kWrite})
    if (given(id) && !news)
      return ParseResult::Fail(std::string(line.Find(id)->Name) + " goes with --news");
  if (given(kKill) && given(kWrite))
    return ParseResult::Fail("--kill and --write go one at a time");
  for (const GivenOption &g : line.Options)
    if (g.Id < kMessages && g.Id != kGFiles)
      return ParseResult::Fail(what + " takes no other option but --gfiles, --delete, --kill, "
                                      "--write and --json");
  if (line.Words.size() > 1)
    return ParseResult::Fail("unexpected argument " + Quoted(line.Words[1]));
  if (line.Words.empty() == !given(kGFiles))
    return ParseResult::Fail(what + (line.Words.empty() ? " needs" : " takes") +
                             " the node directory (whose BRAVIK.QNC names GFILES) or "
                             "--gfiles PATH" +
                             (line.Words.empty() ? "" : ", not both"));
  const std::string dir = given(kGFiles) ? line.Find(kGFiles)->Value : line.Words[0];
  const std::string name = given(kGFiles) ? "--gfiles" : what;
  if (dir.empty())
    return ParseResult::Fail(name + ": the directory is empty");
  if (ParseResult r = CheckPath(name, dir); r.Failed())
    return r;
  (given(kGFiles) ? out.GFilesPath : out.RecordsDir) = dir;
  if (given(kDelete))
    if (ParseResult r = CheckMessageNumber(line.Find(kDelete)->Value, out.DeleteMessage);
        r.Failed())
      return r;
  if (given(kWrite)) {
    out.WriteNews = line.Find(kWrite)->Value;
    if (out.WriteNews.empty())
      return ParseResult::Fail("--write: the file is empty (- for standard input)");
    if (HoldsNul(out.WriteNews))
      return ParseResult::Fail("--write: the file name holds a NUL byte");
  }
  out.KillNews = given(kKill);
  out.Json = given(kJson);
  out.Mode = messages ? RunMode::Messages : RunMode::News;
  return {};
}

} // namespace

std::span<const OptionSpec> InstallerOptionTable() { return kOptions; }

int FirstControlByte(const std::string &text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127)
      return u;
  }
  return -1;
}

ParseResult ParseOptions(const std::vector<std::string> &args, InstallerOptions &out) {
  out = InstallerOptions{};
  CommandLine line;
  // Only --messages and --news take a word, their node directory.
  if (ParseResult r = ReadCommandLine(args, kOptions, {WordRule::Anywhere, true}, line); r.Failed())
    return r;
  if (line.Find(kHelp) || line.Find(kVersion)) {
    out.Mode = line.Find(kHelp) ? RunMode::Help : RunMode::Version;
    return {};
  }
  auto given = [&](int id) { return line.Find(id) != nullptr; };
  for (const std::string &w : line.Words)
    if (w.starts_with("-") || (!given(kMessages) && !given(kNews)))
      return ParseResult::Fail("unexpected argument " + Quoted(w));
  if (given(kMessages) || given(kNews))
    return CheckRecordOptions(line, out);
  for (int id : {kDelete, kKill, kWrite, kJson})
    if (given(id))
      return ParseResult::Fail(std::string(line.Find(id)->Name) + " goes with " +
                               (id == kDelete ? "--messages"
                                : id == kJson ? "--messages or --news"
                                              : "--news"));
  auto value = [&](int id) { return given(id) ? line.Find(id)->Value : std::string(); };
  int count = 0;
  std::string missing;
  for (int k = 0; k < kAnswerCount; ++k) {
    count += given(kBbs + k) ? 1 : 0;
    if (!given(kBbs + k))
      missing += (missing.empty() ? "" : ", ") + std::string(kOptions[k].Name);
  }
  const bool have_into = given(kInto), have_check = given(kCheck), have_user = given(kUser),
             have_dropfile = given(kDropFile);
  out.Into = value(kInto);
  out.CheckDir = value(kCheck);
  out.User = value(kUser);
  out.Door.DropFile = value(kDropFile);
  if (have_user && !have_check)
    return ParseResult::Fail("--user goes with --check only");
  if (have_dropfile && !have_check)
    return ParseResult::Fail("--dropfile goes with --check");
  for (const GivenOption &g : line.Options) {
    if (g.Id >= kBbs)
      continue; // the installer's own
    if (!have_check)
      return ParseResult::Fail(std::string(g.Name) + " goes with --check, as the door's option");
    if (ParseResult r = TakeDoorOption(g.Id, g.Value, out.Door); r.Failed())
      return r;
  }
  if (have_check) {
    if (have_dropfile) {
      if (out.Door.DropFile.empty())
        return ParseResult::Fail("--dropfile: the file is empty");
      if (ParseResult r = CheckPath("--dropfile", out.Door.DropFile); r.Failed())
        return r;
    }
    if (count > 0 || have_into)
      return ParseResult::Fail(
          "--check takes no other option but --user, --dropfile and the door's options");
    if (have_user && out.User.empty())
      return ParseResult::Fail("--user: the name is empty");
    if (out.CheckDir.empty())
      return ParseResult::Fail("--check: the directory is empty");
    out.Mode = RunMode::Check;
    return {};
  }
  if (count == 0 && !have_into)
    return {}; // the dialogue
  if (count < kAnswerCount)
    return ParseResult::Fail("the five answer options go together; missing " + missing);
  if (have_into) {
    if (out.Into.empty())
      return ParseResult::Fail("--into: the directory is empty");
    if (ParseResult r = CheckPath("--into", out.Into); r.Failed())
      return r;
  }
  for (int id : {kBbs, kGFiles, kData})
    if (ParseResult r = CheckPath(line.Find(id)->Name, value(id)); r.Failed())
      return r;
  if (ParseResult r = CheckLevel("--sysop-level", value(kSysopLevel), out.SysopLevel); r.Failed())
    return r;
  if (ParseResult r = CheckLevel("--cosysop-level", value(kCoSysopLevel), out.CoSysopLevel);
      r.Failed())
    return r;
  out.BbsPath = value(kBbs);
  out.GFilesPath = value(kGFiles);
  out.DataPath = value(kData);
  out.Mode = RunMode::Answers;
  return {};
}

std::string HelpText() {
  return "Usage: bravinst\n"
         "  or:  bravinst --bbs PATH --gfiles PATH --data PATH --sysop-level N\n"
         "                --cosysop-level N [--into DIR]\n"
         "  or:  bravinst --check DIR [--user NAME] [--dropfile PATH] [DOOR-OPTION]...\n"
         "  or:  bravinst --messages DIR|--gfiles PATH [--delete N] [--json]\n"
         "  or:  bravinst --news DIR|--gfiles PATH [--kill|--write FILE] [--json]\n"
         "Write BRAVIK.QNC, the configuration file of the bravik logon door.\n"
         "\n"
         "Without options bravinst asks its five questions on the terminal, or reads\n"
         "the answers from standard input, one per line.\n"
         "\n" +
         OptionHelpLines(kOptions, "\n") +
         "\n"
         "The five answer options go together; the door's options go with --check,\n"
         "each as bravik takes it. Exit status: 0 done (with --check: a call would\n"
         "work), 1 a fault found by --check, a file the options could not write, or\n"
         "an answer refused for a control character, 2 a bad option or bad input to\n"
         "--messages or --news (nothing is written then).\n"
         "\n"
         "Full documentation: man bravinst\n";
}

std::string VersionText() { return "bravinst (bravik) " BRAVIK_VERSION "\n"; }
