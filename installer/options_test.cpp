// bravinst's command line: the five answers as options, the options that are
// refused, --help and --version, and the warning for a directory that does
// not exist.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/options.h"
#include "support/board.h"
#include "support/bytes.h"
#include "support/call.h"
#include "support/man_page.h"
#include "support/piped_program.h"
#include "support/records.h"
#include "support/temp_dir.h"

namespace {

// bravinst with the arguments, the test's environment (no drive of its own)
// and env, input on a pipe; standard output and standard error apart.
PipedRun Bravinst(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                  const std::string &input = "") {
  ProgramOptions o;
  o.Argv = {kInstallerBin};
  o.Argv.insert(o.Argv.end(), args.begin(), args.end());
  o.Env = TestEnvironment({"BRAVIK_DRIVE_"}, env);
  return RunPiped(o, input, OutputMode::SeparateErrors);
}

// The levels as the record keeps them, low byte first.
std::string Levels(std::uint16_t sysop, std::uint16_t cosysop) {
  return {static_cast<char>(sysop & 0xFF), static_cast<char>(sysop >> 8),
          static_cast<char>(cosysop & 0xFF), static_cast<char>(cosysop >> 8)};
}

std::string Warning(const std::string &typed, const std::string &looked_for) {
  return "bravinst: warning: " + typed + " names no existing directory (" + looked_for + ")\n";
}

TEST(InstallerOptions, FiveAnswersWriteTheRecordWithoutAQuestion) {
  TempBoard b;
  const std::string d = b.Path();
  PipedRun r = Bravinst({"--bbs", d, "--gfiles", b.GFiles(), "--data", b.Data(), "--sysop-level",
                         "255", "--cosysop-level", "254"});
  EXPECT_EQ(r.Code, 0) << r.Errors;
  EXPECT_EQ(r.Output, "BRAVIK is configured: " + d + "/BRAVIK.QNC\n");
  EXPECT_EQ(r.Errors, "");
  EXPECT_EQ(Escape(b.Read("BRAVIK.QNC")), Escape(ConfigRecord(b.GFiles(), b.Data(), d, 255, 254)));
  EXPECT_EQ(Tree(d), (std::vector<std::string>{"BRAVIK.QNC", "data/", "gfiles/"}));
}

// --into makes the directory with its parents, mapped as the door maps it
// (an existing directory in another letter case is used); the options may
// come in any order and as --name=value; levels follow the typed rule.
TEST(InstallerOptions, IntoMakesTheDirectoryAndLevelsKeepTheirLowBits) {
  struct Case {
    std::vector<std::string> Args; // "@" stands for the board's directory
    std::string Written;           // relative to it
    std::string Levels;
  } cases[] = {
      {{"--into", "@/nodes/n1", "--bbs", "@/e/1/temp", "--gfiles", "@/gfiles", "--data", "@/data",
        "--sysop-level", "255", "--cosysop-level", "254"},
       "nodes/n1/BRAVIK.QNC",
       Levels(255, 254)},
      {{"--bbs=@/e/2/temp", "--gfiles=@/gfiles", "--data=", "--sysop-level=$FF",
        "--cosysop-level=-1", "--into=C:\\NODES\\N2"},
       "NODES/N2/BRAVIK.QNC",
       Levels(255, 0xFFFF)},
      {{"--bbs", "@/e/3/temp", "--gfiles", "@/gfiles", "--data", "@/data", "--sysop-level", "65791",
        "--cosysop-level", "+7", "--into", "C:\\GFILES\\N3"},
       "gfiles/N3/BRAVIK.QNC",
       Levels(255, 7)},
  };
  for (const Case &c : cases) {
    TempBoard b;
    std::vector<std::string> args;
    for (std::string a : c.Args) {
      if (std::size_t at = a.find('@'); at != std::string::npos)
        a.replace(at, 1, b.Path());
      args.push_back(a);
    }
    PipedRun r = Bravinst(args, {"BRAVIK_DRIVE_C=" + b.Path()});
    EXPECT_EQ(r.Code, 0) << c.Written << "\n" << r.Errors;
    EXPECT_EQ(r.Output, "BRAVIK is configured: " + b.File(c.Written) + "\n");
    const std::string rec = b.Read(c.Written);
    ASSERT_EQ(rec.size(), 774u) << c.Written;
    EXPECT_EQ(Escape(rec.substr(770)), Escape(c.Levels)) << c.Written;
    // The board directory as given, though it does not exist yet.
    const std::string bbs =
        b.Path() + "/e/" + c.Written.substr(c.Written.find('/') + 2, 1) + "/temp";
    EXPECT_EQ(rec.substr(513, static_cast<unsigned char>(rec[512])), bbs) << c.Written;
    EXPECT_EQ(r.Errors, Warning(bbs, bbs)) << c.Written;
  }
}

// Each refusal names the fault on standard error, exits with 2 and leaves
// the directory as it was.
TEST(InstallerOptions, BadOptionsExitTwoAndWriteNothing) {
  TempBoard b;
  const std::string d = b.Path();
  const std::vector<std::string> good = {
      "--bbs",         d,     "--gfiles",        b.GFiles(), "--data", "D",
      "--sysop-level", "255", "--cosysop-level", "254",      "--into", d + "/new/node"};
  auto with = [&](std::size_t at, const std::string &value) {
    std::vector<std::string> a = good;
    a[at] = value;
    return a;
  };
  struct Case {
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-h"}, "unexpected argument '-h'"},
      {{"node1"}, "unexpected argument 'node1'"},
      {{"--check"}, "option --check needs a value"},
      {{"--bbs", d, "--gfiles", "G"},
       "the five answer options go together; missing --data, --sysop-level, --cosysop-level"},
      {{"--into", d + "/new/node"},
       "the five answer options go together; missing --bbs, --gfiles, --data, --sysop-level, "
       "--cosysop-level"},
      {with(7, "abc"), "--sysop-level: 'abc' is not a whole number (such as 255, -1 or $FF)"},
      {with(9, "255 "), "--cosysop-level: '255 ' is not a whole number"},
      {with(9, ""), "--cosysop-level: '' is not a whole number"},
      {with(7, "2147483648"), "--sysop-level: '2147483648' is not a whole number"},
      // the value of the digits decides the range, and a number has at most 32 characters
      {with(7, "$80000000"), "--sysop-level: '$80000000' is not a whole number"},
      {with(9, std::string(30, '0') + "254"),
       "--cosysop-level: '" + std::string(30, '0') + "254' is longer than 32 characters"},
      {with(1, d + "\x1b[D"), "--bbs: '" + d + "\\x1B[D' holds the control character 27"},
      {with(3, std::string(256, 'g')), "--gfiles: longer than 255 characters"},
      {with(11, ""), "--into: the directory is empty"},
      {[&] {
         auto a = good;
         a.push_back("--bbs");
         a.push_back(d);
         return a;
       }(),
       "option --bbs is given twice"},
      {{"--check", d, "--bbs", d}, "--check takes no other option"},
      {{"--check", ""}, "--check: the directory is empty"},
      {{"--dropfile", d + "/DOOR32.SYS"}, "--dropfile goes with --check"},
      {{"--check", d, "--dropfile", ""}, "--dropfile: the file is empty"},
      {{"--user", "bbs"}, "--user goes with --check only"},
      {{"--check", d, "--user", ""}, "--user: the name is empty"},
      {{"--check", d, "--user", "a", "--user", "b"}, "option --user is given twice"},
  };
  const std::vector<std::string> before = Tree(d);
  for (const Case &c : cases) {
    PipedRun r = Bravinst(c.Args);
    EXPECT_EQ(r.Code, 2) << c.Says;
    EXPECT_EQ(r.Output, "") << c.Says;
    EXPECT_TRUE(r.Errors.starts_with("bravinst: " + c.Says)) << Escape(r.Errors);
    EXPECT_TRUE(r.Errors.ends_with("\nbravinst: try 'bravinst --help' for more information\n"))
        << Escape(r.Errors);
    EXPECT_EQ(Tree(d), before) << c.Says;
  }
}

// As GNU programs have them: on standard output, exit code 0, taking effect
// where they stand, so a bad option before them is still refused.
TEST(InstallerOptions, HelpAndVersion) {
  TempBoard b;
  PipedRun v = Bravinst({"--version"});
  EXPECT_EQ(v.Code, 0);
  EXPECT_EQ(v.Output, "bravinst (bravik) " BRAVIK_VERSION "\n");
  EXPECT_EQ(v.Errors, "");

  PipedRun h = Bravinst({"--sysop-level", "1", "--help", "--bogus"});
  EXPECT_EQ(h.Code, 0);
  EXPECT_EQ(h.Errors, "");
  EXPECT_TRUE(h.Output.starts_with("Usage: bravinst\n")) << h.Output;
  for (const char *opt :
       {"--bbs PATH", "--gfiles PATH", "--data PATH", "--sysop-level N", "--cosysop-level N",
        "--into DIR", "--check DIR", "--help", "--version", "man bravinst"})
    EXPECT_NE(h.Output.find(opt), std::string::npos) << opt;
  EXPECT_EQ(h.Output.find('\r'), std::string::npos);
  EXPECT_EQ(Bravinst({"--into", b.Path() + "/n", "--help"}).Code, 0);
  EXPECT_EQ(Tree(b.Path()), (std::vector<std::string>{"data/", "gfiles/"}));

  PipedRun bad = Bravinst({"--bogus", "--help"});
  EXPECT_EQ(bad.Code, 2);
  EXPECT_EQ(bad.Output, "");
}

TEST(InstallerOptions, EveryOptionHasItsEntryInTheManPage) {
  const std::vector<std::string> entries = ManPageOptions(ManPagePath("bravinst"));
  ASSERT_FALSE(entries.empty());
  for (const OptionSpec &s : InstallerOptionTable())
    EXPECT_TRUE(std::find(entries.begin(), entries.end(), s.Name) != entries.end())
        << s.Name << " has no entry in the OPTIONS section of man/bravinst.1";
}

// The help made from the table fits a terminal of 80 columns.
TEST(InstallerOptions, HelpLinesFitEightyColumns) {
  const std::string help = HelpText();
  for (std::size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
}

// A path that names no directory the door would find gets one line on
// standard error, in the dialogue as with the options, and the file is
// written all the same; a directory in another letter case is found.
TEST(InstallerOptions, MissingDirectoryIsWarnedAboutAndTheFileStillWritten) {
  TempBoard b;
  const std::string env = "BRAVIK_DRIVE_C=" + b.Path();
  PipedRun dialogue = Bravinst({}, {env}, "C:\\\nC:\\GFILES\nC:\\BBS\\DATA\n255\n254\n");
  EXPECT_EQ(dialogue.Code, 0);
  EXPECT_EQ(dialogue.Errors, Warning("C:\\BBS\\DATA", b.Path() + "/BBS/DATA"));
  EXPECT_EQ(b.Read("BRAVIK.QNC").size(), 774u);

  PipedRun opts = Bravinst({"--bbs", "C:\\E\\1", "--gfiles", "C:\\Gfiles\\", "--data", "",
                            "--sysop-level", "1", "--cosysop-level", "2", "--into", "C:\\N1"},
                           {env});
  EXPECT_EQ(opts.Code, 0);
  EXPECT_EQ(opts.Errors, Warning("C:\\E\\1", b.Path() + "/E/1"));
  EXPECT_EQ(b.Read("N1/BRAVIK.QNC").size(), 774u);

  // The directory --into makes is there when the answers are looked at: one
  // configuration directory named as board, DATA and --into warns of nothing.
  PipedRun one = Bravinst({"--bbs", "C:\\CONFIG", "--gfiles", "C:\\GFILES", "--data", "C:\\CONFIG",
                           "--sysop-level", "100", "--cosysop-level", "99", "--into", "C:\\CONFIG"},
                          {env});
  EXPECT_EQ(one.Code, 0);
  EXPECT_EQ(one.Errors, "");
  EXPECT_EQ(b.Read("CONFIG/BRAVIK.QNC").size(), 774u);
}

// A drop-file directory that the board empties between calls takes the file
// with it: written all the same, with a warning that names --into.
TEST(InstallerOptions, DirectoryTheBoardEmptiesIsWarnedAboutWithoutInto) {
  TempBoard b;
  b.Mkdir("wwiv/e/2/temp");
  const std::string temp = b.Path() + "/wwiv/e/2/temp";
  const std::vector<std::string> answers = {
      "--bbs",         temp,  "--gfiles",        b.GFiles(), "--data", b.Data(),
      "--sysop-level", "255", "--cosysop-level", "254"};
  PipedRun r = Bravinst(answers);
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Errors, "bravinst: warning: WWIV 5 empties " + temp +
                          " between calls, and BRAVIK.QNC with it; give --into " + b.Path() +
                          "/wwiv/bravik/node2 and the door that directory\n");
  EXPECT_EQ(b.Read("wwiv/e/2/temp/BRAVIK.QNC").size(), 774u);
  std::vector<std::string> into = answers;
  into.insert(into.end(), {"--into", b.Path() + "/wwiv/bravik/node2"});
  PipedRun kept = Bravinst(into);
  EXPECT_EQ(kept.Code, 0);
  EXPECT_EQ(kept.Errors, "");
}

} // namespace
