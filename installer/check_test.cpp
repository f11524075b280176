// bravinst --check on boards set up well and set up wrongly: each fault is
// named on a line of its own, the verdict and the exit code tell whether a
// call would work, and the check writes nothing.
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/call.h"
#include "support/piped_program.h"
#include "support/records.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string UserName(uid_t uid) {
  const passwd *pw = getpwuid(uid);
  return pw != nullptr ? pw->pw_name : "uid " + std::to_string(uid);
}

// A board on which a call works: configuration, drop file, GFILES and an
// empty sysop log.
void SetUpGoodBoard(const TempBoard &b) {
  b.WriteConfig();
  b.WriteChain(Caller{});
  b.CreateLog();
}

// The same board opened to user 65534, which the check then runs as: the
// files stay root's, readable by all, and GFILES and the log writable by all.
void OpenToOthers(const TempBoard &b) {
  chmod(b.Path().c_str(), 0755);
  chmod(b.Data().c_str(), 0755);
  chmod(b.GFiles().c_str(), 0777);
  chmod(b.File("BRAVIK.QNC").c_str(), 0644);
  chmod(b.File("CHAIN.TXT").c_str(), 0644);
  chmod(b.File("gfiles/TODAY.LOG").c_str(), 0666);
}

// bravinst --check on the board, as user 65534 when asked and the tests run
// as root; standard output and standard error apart.
PipedRun Check(const TempBoard &b, bool as_nobody = false,
               const std::vector<std::string> &extra = {}) {
  ProgramOptions o;
  o.Argv = {kInstallerBin, "--check", b.Path()};
  o.Argv.insert(o.Argv.end(), extra.begin(), extra.end());
  o.Env = TestEnvironment({"BRAVIK_DRIVE_"}, {});
  o.AsNobody = as_nobody;
  return RunPiped(o, "", OutputMode::SeparateErrors);
}

// The report without its notes, which tell of the machine (root, the system
// log) and not of the board.
std::string WithoutNotes(const std::string &report) {
  std::string out;
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = report.find('\n', at);
    end = end == std::string::npos ? report.size() : end + 1;
    if (report.compare(at, 6, "note  ") != 0)
      out += report.substr(at, end - at);
    at = end;
  }
  return out;
}

TEST(InstallerCheck, GoodBoardPassesAndNothingIsWritten) {
  TempBoard b;
  SetUpGoodBoard(b);
  const std::vector<std::string> before = Tree(b.Path());
  const std::string d = b.Path();
  PipedRun r = Check(b);
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Errors, "");
  EXPECT_EQ(WithoutNotes(r.Output),
            "Checking " + d + "/BRAVIK.QNC as user " + UserName(geteuid()) + "\n" +
                "ok    configuration " + d + "/BRAVIK.QNC: readable, 774 bytes\n" +
                "ok    levels: sysop 255, co-sysop 254 (sysop mode is for every caller with "
                "level 254 or more)\n" +
                "ok    drop file " + d +
                "/CHAIN.TXT: readable, every number where the door "
                "needs one\n" +
                "ok    GFILES " + d + "/gfiles: a directory this user may make files in\n" +
                "ok    Message.QND " + d +
                "/gfiles/Message.QND: not there yet; the door makes it\n" + "ok    NEWS.QND " + d +
                "/gfiles/NEWS.QND: not there yet (no news); sysop mode "
                "writes it\n" +
                "ok    sysop log " + d + "/gfiles/TODAY.LOG: this user may append to it\n" +
                "Verdict: a call would work.\n");
  EXPECT_EQ(Tree(b.Path()), before);
  EXPECT_EQ(b.Read("gfiles/TODAY.LOG"), "");
}

// The drop file the door is given by name: read by its format, and the
// levels set against those the board named on DOOR32.SYS line 4 can give.
TEST(InstallerCheck, DropFileNamedAsTheDoorIsGivenIt) {
  struct {
    const char *Name;
    std::string File;
    std::vector<std::string> Lines;
    std::vector<std::string> Want; // "@" is the board
    std::string Verdict;
  } cases[] = {
      {"ENiGMA's door32.sys, levels above its 100",
       "drop/door32.sys",
       Door32Lines(2, -1),
       {"ok    drop file @/drop/door32.sys: a DOOR32.SYS, readable, every number where the door "
        "needs one",
        "ok    caller's line: standard input and output, bytes as they are (DOOR32.SYS line 2 "
        "names no socket: -1)",
        "warn  levels: the drop file is ENiGMA's, whose levels stop at 100, so the welcome screen "
        "never names a level above it; write the configuration with --sysop-level 100 "
        "--cosysop-level 99, and give the door --sysop-mode-level 100",
        "warn  sysop log: a DOOR32.SYS names none, so nothing is logged unless the door is given "
        "--log FILE"},
       "Verdict: a call would work (2 warnings)."},
      {"Synchronet's DOOR32.SYS with its socket",
       "DOOR32.SYS",
       [] {
         auto l = Door32Lines(2, 5);
         l[3] = "Synchronet BBS 3.20";
         return l;
       }(),
       {"ok    drop file @/DOOR32.SYS: a DOOR32.SYS, readable, every number where the door needs "
        "one",
        "ok    caller's line: socket 5 of DOOR32.SYS line 2, bytes as they are (Synchronet's "
        "socket, which has done the telnet work); only a call has it, and the door says "
        "\"Parameter file not found.\" when it is no connected stream socket then",
        "warn  levels: the drop file is Synchronet's, whose levels stop at 99, so the welcome "
        "screen never names a level above it; write the configuration with --sysop-level 99 "
        "--cosysop-level 90, and give the door --sysop-mode-level 90"},
       "Verdict: a call would work (2 warnings)."},
      {"WWIV 5.9's door32.sys: local on line 1, its socket on line 2",
       "temp/door32.sys",
       [] {
         auto l = Door32Lines(0, 7);
         l[3] = "WWIV 5.9.0";
         l[8] = "480";
         return l;
       }(),
       {"warn  caller's line: DOOR32.SYS line 1 says a local call (0) but line 2 names "
        "descriptor 7; the door takes socket 7 as the caller's line when it is one during the "
        "call (WWIV 5 for Linux writes 0 there for every call), spoken as telnet (the caller's "
        "own connection), and standard input and output when it is no socket"},
       "Verdict: a call would work (2 warnings)."},
      {"a local DOOR32.SYS",
       "DOOR32.SYS",
       Door32Lines(0, 0),
       {"ok    caller's line: standard input and output, bytes as they are (DOOR32.SYS line 2 "
        "names no socket: 0)"},
       "Verdict: a call would work (1 warning)."},
      {"DOOR.SYS with a word for a number",
       "DOOR.SYS",
       [] {
         auto l = DoorSysLines();
         l[14] = "high";
         return l;
       }(),
       {"FAIL  drop file @/DOOR.SYS: line 15 holds no number where the door needs one (a caller "
        "gets Runtime error 106)",
        "skip  sysop log: named by the drop file, which could not be read"},
       "Verdict: a call would fail (1 fault)."},
      {"a name the door knows no format of",
       "EXITINFO.BBS",
       {"1"},
       {"FAIL  drop file @/EXITINFO.BBS: no drop file the door knows by its name (CHAIN.TXT, "
        "DOOR.SYS, DOOR32.SYS, DORINFO*.DEF); the door says \"Parameter file not found.\""},
       "Verdict: a call would fail (1 fault)."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempBoard b;
    SetUpGoodBoard(b);
    b.Write(c.File, ChainLines(c.Lines));
    ProgramOptions o;
    o.Argv = {kInstallerBin, "--check", b.Path(), "--dropfile", b.File(c.File)};
    o.Env = TestEnvironment({"BRAVIK_DRIVE_"}, {});
    PipedRun r = RunPiped(o, "", OutputMode::SeparateErrors);
    EXPECT_EQ(r.Errors, "");
    for (std::string line : c.Want) {
      for (std::size_t at; (at = line.find('@')) != std::string::npos;)
        line.replace(at, 1, b.Path());
      EXPECT_NE(r.Output.find("\n" + line + "\n"), std::string::npos)
          << "no line\n  " << line << "\nin\n"
          << r.Output;
    }
    EXPECT_TRUE(r.Output.ends_with("\n" + c.Verdict + "\n")) << r.Output;
    EXPECT_EQ(r.Code, c.Verdict.find("fail") != std::string::npos ? 1 : 0);
  }
}

// The door's own options, as the board gives them to the door: the check
// says what the door does with each, and refuses what the door refuses.
TEST(InstallerCheck, DoorOptionsWithTheirMeaningInTheDoor) {
  auto enigma = [](const TempBoard &b, int sysop, int cosysop) {
    b.Write("BRAVIK.QNC", ConfigRecord(b.GFiles(), b.Data(), b.Path(), sysop, cosysop));
    b.Write("door32.sys", ChainLines(Door32Lines(2, -1)));
  };
  struct {
    const char *Name;
    std::function<void(const TempBoard &)> SetUp; // on a good board
    std::vector<std::string> Options;             // "@" is the board
    std::vector<std::string> Want, Unwanted;
  } cases[] = {
      {"the level of sysop mode",
       [](const TempBoard &) {},
       {"--sysop-mode-level", "100"},
       {"ok    levels: sysop 255, co-sysop 254 (sysop mode is for every caller with level 100 or "
        "more)"},
       {"level 254"}},
      {"a level of sysop mode that every caller has",
       [](const TempBoard &) {},
       {"--sysop-mode-level", "0"},
       {"warn  levels: sysop 255, co-sysop 254; --sysop-mode-level 0 opens sysop mode for every "
        "caller, so any caller may delete the messages and kill or write the news"},
       {"ok    levels"}},
      {"ENiGMA's levels with sysop mode above them",
       [&](const TempBoard &b) { enigma(b, 100, 99); },
       {"--dropfile", "@/door32.sys"},
       {"warn  sysop mode: the door opens it from level 254, and ENiGMA's levels stop at 100, so "
        "no caller reaches it; give the door --sysop-mode-level 100"},
       {"warn  levels"}},
      {"ENiGMA's levels with sysop mode within them",
       [&](const TempBoard &b) { enigma(b, 255, 254); },
       {"--sysop-mode-level=100", "--dropfile", "@/door32.sys"},
       {"warn  levels: the drop file is ENiGMA's, whose levels stop at 100, so the welcome screen "
        "never names a level above it; write the configuration with --sysop-level 100 "
        "--cosysop-level 99"},
       {"give the door", "warn  sysop mode"}},
      {"a log in place of the drop file's",
       [](const TempBoard &b) { b.Write("door.log", ""); },
       {"--log", "@/door.log"},
       {"ok    sysop log @/door.log (--log): this user may append to it"},
       {"TODAY.LOG"}},
      {"a log that is not there",
       [](const TempBoard &) {},
       {"--log", "@/none.log"},
       {"warn  sysop log @/none.log (--log): No such file or directory; the door never creates "
        "it, so nothing is logged"},
       {}},
      {"an empty log",
       [](const TempBoard &) {},
       {"--log="},
       {"warn  sysop log: --log names none, so nothing is logged"},
       {}},
      {"UTF-8, keys as code page 437",
       [](const TempBoard &) {},
       {"--charset", "utf-8", "--keys", "cp437"},
       {"ok    character set: the door sends UTF-8 and takes the keys as code page 437; the "
        "files stay code page 437"},
       {}},
      {"the terminal asked",
       [](const TempBoard &) {},
       {"--charset", "AUTO"},
       {"ok    character set: the door sends UTF-8 to a caller whose ANSI terminal says it takes "
        "it, else code page 437 and takes the keys in the same set; the files stay code page 437"},
       {}},
      {"names over the drop file's",
       [](const TempBoard &) {},
       {"--board", "Night Shift", "--sysop", "Sam"},
       {"ok    board's name: the screens show \"Night Shift\" (--board), not the drop file's "
        "\"" +
            Caller{}.SystemName + "\"",
        "ok    sysop's name: the screens show \"Sam\" (--sysop), not the drop file's \"" +
            Caller{}.SysopName + "\""},
       {"character set"}},
      {"a drop file that names no board",
       [](const TempBoard &b) { b.Write("DOOR.SYS", ChainLines(DoorSysLines())); },
       {"--dropfile", "@/DOOR.SYS"},
       {"note  board's name: the drop file names none, so the welcome screen and the news "
        "question show none; give the door --board NAME"},
       {}},
      {"a drop file that names no board, and --board",
       [](const TempBoard &b) { b.Write("DOOR.SYS", ChainLines(DoorSysLines())); },
       {"--dropfile", "@/DOOR.SYS", "--board", "Night Shift"},
       {"ok    board's name: the screens show \"Night Shift\" (--board); the drop file names "
        "none"},
       {"note  board's name"}},
      {"a socket spoken as told",
       [](const TempBoard &b) { b.Write("DOOR32.SYS", ChainLines(Door32Lines(2, 5))); },
       {"--socket", "raw", "--dropfile", "@/DOOR32.SYS"},
       {"ok    caller's line: socket 5 of DOOR32.SYS line 2, bytes as they are (--socket raw); "
        "only a call has it, and the door says \"Parameter file not found.\" when it is no "
        "connected stream socket then"},
       {"telnet"}},
      {"--socket where there is no socket",
       [](const TempBoard &) {},
       {"--socket", "telnet"},
       {"ok    caller's line: standard input and output, bytes as they are (a CHAIN.TXT hands "
        "over no socket, so --socket does nothing)"},
       {}},
      {"a pause at the end",
       [](const TempBoard &) {},
       {"--pause-at-end"},
       {"ok    end: after its last screen the door waits at \"[Press Any Key]\" for a key "
        "(--pause-at-end)"},
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempBoard b;
    SetUpGoodBoard(b);
    c.SetUp(b);
    std::vector<std::string> options;
    for (std::string o : c.Options) {
      if (std::size_t at = o.find('@'); at != std::string::npos)
        o.replace(at, 1, b.Path());
      options.push_back(o);
    }
    PipedRun r = Check(b, false, options);
    EXPECT_EQ(r.Errors, "");
    for (std::string line : c.Want) {
      for (std::size_t at; (at = line.find('@')) != std::string::npos;)
        line.replace(at, 1, b.Path());
      EXPECT_NE(r.Output.find("\n" + line + "\n"), std::string::npos)
          << "no line\n  " << line << "\nin\n"
          << r.Output;
    }
    for (const std::string &text : c.Unwanted)
      EXPECT_EQ(r.Output.find(text), std::string::npos) << text << "\nin\n" << r.Output;
  }

  // What the door refuses, the check refuses, and the door's options only
  // go with --check.
  TempBoard b;
  SetUpGoodBoard(b);
  const struct {
    std::vector<std::string> Args;
    std::string Says;
  } refused[] = {
      {{"--check", b.Path(), "--charset", "latin1"},
       "option --charset takes cp437, utf-8 or auto, not 'latin1'"},
      {{"--check", b.Path(), "--sysop-mode-level", "high"},
       "option --sysop-mode-level: 'high' is not a whole number"},
      {{"--check", b.Path(), "--log", std::string(81, 'l')},
       "option --log: the path is longer than 80 bytes"},
      {{"--check", b.Path(), "--board", "A", "--board", "B"}, "option --board is given twice"},
      {{"--check", b.Path(), "--socket", "ssh"}, "option --socket takes telnet or raw, not 'ssh'"},
      {{"--log", "x"}, "--log goes with --check, as the door's option"},
  };
  for (const auto &c : refused) {
    ProgramOptions o;
    o.Argv = {kInstallerBin};
    o.Argv.insert(o.Argv.end(), c.Args.begin(), c.Args.end());
    o.Env = TestEnvironment({"BRAVIK_DRIVE_"}, {});
    PipedRun r = RunPiped(o, "", OutputMode::SeparateErrors);
    EXPECT_EQ(r.Code, 2) << c.Says;
    EXPECT_EQ(r.Output, "") << c.Says;
    EXPECT_TRUE(r.Errors.starts_with("bravinst: " + c.Says + "\n")) << r.Errors;
  }
}

struct BrokenCase {
  const char *Name;
  bool RootOnly;                                // needs a second user
  bool AsNobody;                                // run the check as user 65534 when root
  std::function<void(const TempBoard &)> Break; // what goes wrong on a good board
  std::vector<std::string> Lines;               // lines of the report; "@" is the board
  std::string Verdict;
  int Code;
};

TEST(InstallerCheck, EachFaultIsNamed) {
  const bool root = geteuid() == 0;
  const std::string me = root ? "root" : UserName(geteuid());
  const BrokenCase cases[] = {
      {"missing GFILES",
       false,
       false,
       [](const TempBoard &b) { fs::remove_all(b.GFiles()); },
       {"FAIL  GFILES @/gfiles: No such file or directory (a caller gets Runtime error 002 "
        "after the welcome screen)",
        "warn  sysop log @/gfiles/TODAY.LOG (CHAIN.TXT lines 17 and 19): No such file or "
        "directory; the door never creates it, so nothing is logged"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"GFILES this user may not write",
       false,
       true,
       [root](const TempBoard &b) {
         OpenToOthers(b);
         chmod(b.GFiles().c_str(), root ? 0755 : 0555);
       },
       {"FAIL  GFILES @/gfiles: this user may not make files in it: Permission denied (owned by " +
        me + ", mode " + (root ? "0755" : "0555") + "); saving a message or news fails"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"record file this user may not write",
       false,
       true,
       [root](const TempBoard &b) {
         OpenToOthers(b);
         b.Write("gfiles/Message.QND", std::string(1282, '\0'));
         chmod(b.File("gfiles/Message.QND").c_str(), root ? 0644 : 0444);
       },
       {"FAIL  Message.QND @/gfiles/Message.QND: Permission denied (owned by " + me + ", mode " +
        (root ? "0644" : "0444") +
        "); the door must read and replace it (a caller gets a run-time error)"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"record file cut short",
       false,
       false,
       [](const TempBoard &b) { b.Write("gfiles/news.qnd", std::string(100, 'n')); },
       {"FAIL  NEWS.QND @/gfiles/news.qnd: holds 100 bytes, fewer than its record of 3851 (a "
        "caller gets Runtime error 100)"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"missing sysop log",
       false,
       false,
       [](const TempBoard &b) { fs::remove(b.File("gfiles/TODAY.LOG")); },
       {"warn  sysop log @/gfiles/TODAY.LOG (CHAIN.TXT lines 17 and 19): No such file or "
        "directory; the door never creates it, so nothing is logged"},
       "Verdict: a call would work (1 warning).",
       0},
      {"GFILES line without its slash: the log found as the door finds it",
       false,
       false,
       [](const TempBoard &b) {
         Caller c;
         c.GFilesLine = b.GFiles();
         b.WriteChain(c);
       },
       {"ok    sysop log @/gfiles/TODAY.LOG: this user may append to it"},
       "Verdict: a call would work.",
       0},
      {"wrong case of a directory",
       false,
       false,
       [](const TempBoard &b) {
         b.Write("BRAVIK.QNC", ConfigRecord(b.Path() + "/GFILES", b.Data(), b.Path(), 255, 254));
       },
       {"ok    GFILES @/gfiles: a directory this user may make files in",
        "warn  GFILES @/GFILES: on disk the directory is @/gfiles (letter case differs; the door "
        "finds it, other programs may not)"},
       "Verdict: a call would work (1 warning).",
       0},
      {"configuration written by the other user",
       true,
       true,
       [](const TempBoard &b) {
         OpenToOthers(b);
         chmod(b.File("BRAVIK.QNC").c_str(), 0600);
       },
       {"FAIL  configuration @/BRAVIK.QNC: Permission denied (owned by root, mode 0600); the "
        "door says \"Error: Cannot Find BRAVIK.QNC\"",
        "skip  drop file, GFILES, sysop log: named by the configuration, which could not be read"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"root's configuration of mode 0644 serves the other user",
       true,
       true,
       OpenToOthers,
       {"ok    configuration @/BRAVIK.QNC: readable, 774 bytes",
        "warn  GFILES @/gfiles: open to every user by its mode (owned by root, mode 0777), and "
        "so are the door's lock files; any local user may replace or remove the records (give "
        "the board's users a group, GFILES mode 2770)"},
       "Verdict: a call would work (1 warning).",
       0},
      {"WWIV 5 node outside a call",
       false,
       false,
       [](const TempBoard &b) {
         fs::create_directories(b.Path() + "/e/1/temp");
         b.Write("BRAVIK.QNC",
                 ConfigRecord(b.GFiles(), b.Data(), b.Path() + "/e/1/temp", 255, 254));
       },
       {"warn  drop file @/e/1/temp/CHAIN.TXT: No such file or directory now; WWIV 5 writes "
        "CHAIN.TXT into @/e/1/temp just before it runs a door and empties it after the call, so "
        "check again during a call",
        "ok    GFILES @/gfiles: a directory this user may make files in",
        "skip  sysop log: named by the drop file, which could not be read"},
       "Verdict: a call would work (1 warning).",
       0},
      {"Mystic node before its first call",
       false,
       false,
       [](const TempBoard &b) {
         b.Write("BRAVIK.QNC", ConfigRecord(b.GFiles(), b.Data(), b.Path() + "/temp2", 255, 254));
       },
       {"warn  drop file @/temp2/CHAIN.TXT: No such file or directory now; Mystic writes "
        "CHAIN.TXT into @/temp2 when it runs a door and empties it after the call, so check "
        "again during a call"},
       "Verdict: a call would work (1 warning).",
       0},
      {"configuration cut short",
       false,
       false,
       [](const TempBoard &b) { b.Write("BRAVIK.QNC", std::string(773, '\0')); },
       {"FAIL  configuration @/BRAVIK.QNC: holds 773 bytes, fewer than 774; the door says "
        "\"Error #2: I cannot find BRAVIK.QNC\""},
       "Verdict: a call would fail (1 fault).",
       1},
      {"no drop file",
       false,
       false,
       [](const TempBoard &b) { fs::remove(b.File("CHAIN.TXT")); },
       {"FAIL  drop file @/CHAIN.TXT: No such file or directory (WWIV 5 and Mystic write it only "
        "during a call); the door says \"Parameter file not found.\"",
        "skip  sysop log: named by the drop file, which could not be read"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"a FIFO in place of the drop file",
       false,
       false,
       [](const TempBoard &b) {
         fs::remove(b.File("CHAIN.TXT"));
         mkfifo(b.File("CHAIN.TXT").c_str(), 0644);
       },
       {"FAIL  drop file @/CHAIN.TXT: a FIFO, not a regular file; the door says \"Parameter "
        "file not found.\""},
       "Verdict: a call would fail (1 fault).",
       1},
      {"a link of another user in place of the drop file",
       true,
       false,
       [](const TempBoard &b) {
         fs::rename(b.File("CHAIN.TXT"), b.File("real.txt"));
         fs::create_symlink(b.File("real.txt"), b.File("CHAIN.TXT"));
         if (lchown(b.File("CHAIN.TXT").c_str(), kNobodyId, kNobodyId) != 0)
           ADD_FAILURE() << "lchown: " << std::strerror(errno);
       },
       {"FAIL  drop file @/CHAIN.TXT: a symbolic link of user 65534, not followed; the door "
        "says \"Parameter file not found.\""},
       "Verdict: a call would fail (1 fault).",
       1},
      {"a directory in place of a record file",
       false,
       false,
       [](const TempBoard &b) { fs::create_directory(b.File("gfiles/Message.QND")); },
       {"FAIL  Message.QND @/gfiles/Message.QND: a directory, not a file; the door must read and "
        "replace it (a caller gets a run-time error)"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"a link at the lock file's name",
       false,
       false,
       [](const TempBoard &b) {
         b.Write("outside", "");
         fs::create_symlink(b.File("outside"), b.File("gfiles/.MESSAGE.QND.lock"));
       },
       {"FAIL  Message.QND: every save fails: cannot open the lock file "
        "@/gfiles/.MESSAGE.QND.lock: a symbolic link, not used (a caller who saves gets Runtime "
        "error 013)"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"a second name of another file at the lock file's name",
       false,
       false,
       [](const TempBoard &b) {
         b.Write("outside", "");
         fs::create_hard_link(b.File("outside"), b.File("gfiles/.NEWS.QND.lock"));
       },
       {"FAIL  NEWS.QND: every save fails: cannot lock @/gfiles/.NEWS.QND.lock: a file with a "
        "second name (a hard link), not used (sysop mode's K and W say so)"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"a directory at the lock file's name",
       false,
       false,
       [](const TempBoard &b) { fs::create_directory(b.File("gfiles/.MESSAGE.QND.lock")); },
       {"FAIL  Message.QND: every save fails: cannot open the lock file "
        "@/gfiles/.MESSAGE.QND.lock: Is a directory (a caller who saves gets Runtime error 021)"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"a directory at the name of a save's new file",
       false,
       false,
       [](const TempBoard &b) { fs::create_directory(b.File("gfiles/.Message.QND.new")); },
       {"FAIL  Message.QND: every save fails: cannot create a new file for "
        "@/gfiles/Message.QND: File exists (@/gfiles/.Message.QND.new is a directory) (a caller "
        "who saves gets Runtime error 017)"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"another user's lock file that this user may not open",
       true,
       true,
       [](const TempBoard &b) {
         OpenToOthers(b);
         b.Write("gfiles/.MESSAGE.QND.lock", "");
         chmod(b.File("gfiles/.MESSAGE.QND.lock").c_str(), 0600);
       },
       {"FAIL  Message.QND: every save fails: cannot open the lock file "
        "@/gfiles/.MESSAGE.QND.lock: Permission denied (a caller who saves gets Runtime error "
        "013)"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"drop file with text where a number belongs",
       false,
       false,
       [](const TempBoard &b) {
         Caller c;
         c.Gold = "lots";
         b.WriteChain(c);
       },
       {"FAIL  drop file @/CHAIN.TXT: line 7 holds no number where the door needs one (a caller "
        "gets Runtime error 106)"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"drop file with a whole number beyond the 32-bit range",
       false,
       false,
       [](const TempBoard &b) {
         std::vector<std::string> lines = DefaultChain(b.GFiles() + "/");
         lines[10] = "$80000000"; // too large by the value of its digits
         b.Write("CHAIN.TXT", ChainLines(lines));
       },
       {"FAIL  drop file @/CHAIN.TXT: line 11 holds no number where the door needs one (a caller "
        "gets Runtime error 106)"},
       "Verdict: a call would fail (1 fault).",
       1},
      {"drop file with a real too large for the door",
       false,
       false,
       [](const TempBoard &b) {
         Caller c;
         c.SecondsLeft = "1e400"; // more than a double holds
         b.WriteChain(c);
       },
       {"FAIL  drop file @/CHAIN.TXT: line 16 holds no number where the door needs one (a caller "
        "gets Runtime error 106)"},
       "Verdict: a call would fail (1 fault).",
       1},
  };
  for (const BrokenCase &c : cases) {
    if (c.RootOnly && !root)
      continue; // a file of another user needs root to make
    TempBoard b;
    SetUpGoodBoard(b);
    c.Break(b);
    const std::vector<std::string> before = Tree(b.Path());
    PipedRun r = Check(b, c.AsNobody);
    EXPECT_EQ(r.Code, c.Code) << c.Name << "\n" << r.Output;
    for (std::string line : c.Lines) {
      for (std::size_t at; (at = line.find('@')) != std::string::npos;)
        line.replace(at, 1, b.Path());
      EXPECT_NE(r.Output.find("\n" + line + "\n"), std::string::npos)
          << c.Name << ": no line\n  " << line << "\nin\n"
          << r.Output;
    }
    EXPECT_TRUE(r.Output.ends_with("\n" + c.Verdict + "\n")) << c.Name << "\n" << r.Output;
    EXPECT_EQ(Tree(b.Path()), before) << c.Name;
  }
}

// A tmpfs of one block mounted on a directory and filled, for as long as it
// lives; Mounted() is false where this process may not mount.
class FullFileSystem {
public:
  explicit FullFileSystem(const std::string &dir) : dir_(dir) {
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4k,nr_inodes=64") == 0;
    if (!mounted_)
      return;
    const std::string filler = std::string(4096, 'f');
    FILE *f = std::fopen((dir + "/filler").c_str(), "w");
    if (f != nullptr) {
      std::fwrite(filler.data(), 1, filler.size(), f);
      std::fclose(f);
    }
  }
  ~FullFileSystem() {
    if (mounted_)
      umount2(dir_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

private:
  std::string dir_;
  bool mounted_ = false;
};

// What the board says of itself and what the file system allows: the board
// named on DOOR32.SYS line 4 before the guess from its handle, a file
// system too full for a save, a directory on the way that may not be
// searched, a drop file this user may not read.
TEST(InstallerCheck, BoardsNamedFullDisksAndClosedDirectories) {
  const bool root = geteuid() == 0;
  const std::string me = root ? "root" : UserName(geteuid());
  struct {
    const char *Name;
    bool FullGFiles; // GFILES on a file system with no block free (root only)
    bool AsNobody;   // run the check as user 65534 when root
    std::function<void(const TempBoard &)> Break;
    std::vector<std::string> Options; // "@" is the board
    std::vector<std::string> Lines;   // lines of the report
    std::string Absent;               // in no line of the report
    std::string Verdict;
  } cases[] = {
      {"WWIV's DOOR32.SYS with telnet and socket -1",
       false,
       false,
       [](const TempBoard &b) {
         auto l = Door32Lines(2, -1);
         l[3] = "WWIV 5.9.0";
         b.Write("DOOR32.SYS", ChainLines(l));
       },
       {"--dropfile", "@/DOOR32.SYS"},
       {"ok    drop file @/DOOR32.SYS: a DOOR32.SYS, readable, every number where the door "
        "needs one"},
       "ENiGMA",
       "Verdict: a call would work (1 warning)."},
      {"GFILES on a full file system",
       true,
       false,
       [](const TempBoard &) {},
       {},
       {"ok    GFILES @/gfiles: a directory this user may make files in",
        "FAIL  GFILES @/gfiles: 0 bytes free on its file system, fewer than the 4096 a save "
        "writes; saving a message or news fails (a caller gets a run-time error)"},
       "",
       "Verdict: a call would fail (1 fault)."},
      {"GFILES behind a directory that may not be searched",
       false,
       true,
       [root](const TempBoard &b) {
         OpenToOthers(b);
         fs::create_directories(b.Path() + "/closed/gfiles");
         b.Write("BRAVIK.QNC",
                 ConfigRecord(b.Path() + "/closed/gfiles", b.Data(), b.Path(), 255, 254));
         Caller c;
         c.GFilesLine = b.Path() + "/closed/gfiles/";
         b.WriteChain(c);
         chmod(b.File("CHAIN.TXT").c_str(), 0644);
         chmod(b.File("closed").c_str(), root ? 0700 : 0600);
       },
       {},
       {"FAIL  GFILES @/closed/gfiles: Permission denied: the directory @/closed may not be "
        "searched (owned by " +
            me + ", mode " + (root ? "0700" : "0600") +
            ") (a caller gets Runtime error 002 after the welcome screen)",
        "warn  sysop log @/closed/gfiles/TODAY.LOG (CHAIN.TXT lines 17 and 19): Permission "
        "denied: the directory @/closed may not be searched (owned by " +
            me + ", mode " + (root ? "0700" : "0600") + "); nothing is logged"},
       "",
       "Verdict: a call would fail (1 fault)."},
      {"a drop file this user may not read",
       false,
       true,
       [root](const TempBoard &b) {
         OpenToOthers(b);
         chmod(b.File("CHAIN.TXT").c_str(), root ? 0600 : 0);
       },
       {},
       {"FAIL  drop file @/CHAIN.TXT: Permission denied (owned by " + me + ", mode " +
        (root ? "0600" : "0000") + "); the door says \"Parameter file not found.\""},
       "",
       "Verdict: a call would fail (1 fault)."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempBoard b;
    std::unique_ptr<FullFileSystem> full;
    if (c.FullGFiles) {
      full = std::make_unique<FullFileSystem>(b.GFiles());
      if (!root || !full->Mounted()) {
        std::printf("skipped %s: no tmpfs may be mounted here\n", c.Name);
        continue;
      }
    }
    SetUpGoodBoard(b);
    c.Break(b);
    std::vector<std::string> options;
    for (std::string o : c.Options) {
      if (std::size_t at = o.find('@'); at != std::string::npos)
        o.replace(at, 1, b.Path());
      options.push_back(o);
    }
    PipedRun r = Check(b, c.AsNobody, options);
    for (std::string line : c.Lines) {
      for (std::size_t at; (at = line.find('@')) != std::string::npos;)
        line.replace(at, 1, b.Path());
      EXPECT_NE(r.Output.find("\n" + line + "\n"), std::string::npos)
          << "no line\n  " << line << "\nin\n"
          << r.Output;
    }
    if (!c.Absent.empty()) {
      EXPECT_EQ(r.Output.find(c.Absent), std::string::npos) << r.Output;
    }
    EXPECT_TRUE(r.Output.ends_with("\n" + c.Verdict + "\n")) << r.Output;
    EXPECT_EQ(r.Code, c.Verdict.find("fail") != std::string::npos ? 1 : 0);
  }
}

// Root may open every file, so root checks as the board's user: the owner of
// the node's directory, or the one --user names. A file that user cannot
// read fails, naming the user.
TEST(InstallerCheck, RootChecksAsTheBoardsUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root";
  const std::string nobody = UserName(kNobodyId);
  const struct {
    const char *Name;
    bool OwnedByNobody; // the node's directory
    std::vector<std::string> Extra;
    std::string Header; // after "as user nobody"; "@" is the board
    mode_t ConfigMode;
    int Code;
  } cases[] = {
      {"the owner of the node", true, {}, " (the owner of @, in place of root)", 0600, 1},
      {"--user", false, {"--user", nobody}, " (named by --user, in place of root)", 0600, 1},
      {"readable to the board's user", true, {}, " (the owner of @, in place of root)", 0644, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempBoard b;
    SetUpGoodBoard(b);
    OpenToOthers(b);
    chmod(b.File("BRAVIK.QNC").c_str(), c.ConfigMode);
    if (c.OwnedByNobody) {
      ASSERT_EQ(chown(b.Path().c_str(), kNobodyId, kNobodyId), 0);
    }
    PipedRun r = Check(b, false, c.Extra);
    auto at_board = [&](std::string s) {
      for (std::size_t at; (at = s.find('@')) != std::string::npos;)
        s.replace(at, 1, b.Path());
      return s;
    };
    EXPECT_EQ(r.Code, c.Code) << r.Output << r.Errors;
    EXPECT_TRUE(
        r.Output.starts_with(at_board("Checking @/BRAVIK.QNC as user " + nobody + c.Header + "\n")))
        << r.Output;
    if (c.Code == 1) {
      EXPECT_NE(r.Output.find(at_board("\nFAIL  configuration @/BRAVIK.QNC: Permission denied "
                                       "for user " +
                                       nobody + " (owned by root, mode 0600); the door says")),
                std::string::npos)
          << r.Output;
    }
    EXPECT_EQ(r.Output.find("note  checked as root"), std::string::npos) << r.Output;
  }
  // Root's own node, no --user: checked as root, and the report says what that hides.
  TempBoard b;
  SetUpGoodBoard(b);
  PipedRun r = Check(b);
  EXPECT_NE(r.Output.find("\nnote  checked as root, who may open every file: give --user and "
                          "the board's user\n"),
            std::string::npos)
      << r.Output;
  // A name that is no user is refused before anything is checked.
  PipedRun bad = Check(b, false, {"--user", "no-such-user-here"});
  EXPECT_EQ(bad.Code, 2);
  EXPECT_EQ(bad.Output, "");
  EXPECT_EQ(bad.Errors, "bravinst: --user: no user no-such-user-here\n");
}

} // namespace
