// What the sysop finds in the system log, caught from the real programs: each
// start-up failure of the door and each run-time error report of both
// programs, with the path and the reason, while the caller's bytes stay what
// they are where no system log runs.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/bytes.h"
#include "support/call.h"
#include "support/piped_program.h"
#include "support/pty_session.h"
#include "support/run_error.h"
#include "support/system_log.h"

namespace {

constexpr int kErrorPriority = LOG_USER | LOG_ERR;

// A program run to its end, no more typed than given, and what it sent to
// the system log.
struct LoggedRun {
  int Code = -1;      // as the runner's WaitExit gives it
  std::string Output; // every byte it wrote to standard output and error
  std::vector<SystemLogLine> Log;
};

// The door on a terminal, no key typed. With NoSystemLog: what the caller
// gets where no system log runs, and nothing of it in the machine's log.
LoggedRun OnTerminal(const ProgramOptions &opts,
                     SystemLogCapture::Mode mode = SystemLogCapture::Mode::Caught) {
  SystemLogCapture log(mode);
  PtySession s(log.Wrap(opts));
  LoggedRun run;
  run.Code = s.WaitExit();
  run.Output = s.Output();
  run.Log = log.Lines();
  return run;
}

// The program with input on a pipe as its standard input, then end of input;
// standard output and error share one pipe.
LoggedRun OnPipe(const ProgramOptions &opts, std::string_view input,
                 SystemLogCapture::Mode mode = SystemLogCapture::Mode::Caught) {
  SystemLogCapture log(mode);
  PipedRun piped = RunPiped(log.Wrap(opts), input, OutputMode::PipeAndErrors);
  return {piped.Code, piped.Output, log.Lines()};
}

std::string Show(const std::vector<SystemLogLine> &log) {
  std::string s;
  for (const SystemLogLine &l : log)
    s += "\n  " + Escape(l.Raw);
  return s.empty() ? "\n  (nothing)" : s;
}

// The line that ident sent with exactly this text, each line in syslog(3)'s
// form at error priority with the program's pid.
::testing::AssertionResult Logged(const std::vector<SystemLogLine> &log, const std::string &ident,
                                  const std::string &text) {
  for (const SystemLogLine &l : log) {
    if (l.Ident != ident || l.Text != text)
      continue;
    if (l.Priority != kErrorPriority || l.Pid <= 0)
      return ::testing::AssertionFailure() << "priority or pid wrong: " << Escape(l.Raw);
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "no line " << ident << ": " << Escape(text) << " in" << Show(log);
}

// The run-time error report of code that ends the output, without its CR LF
// (it follows what the line held before), or a failure.
::testing::AssertionResult ReportAtEnd(const std::string &out, int code, std::string &report) {
  ::testing::AssertionResult ends = EndsWithRunError(out, code);
  if (ends)
    report = out.substr(0, out.size() - 2).substr(out.rfind("Runtime error "));
  return ends;
}

// The same bytes, or where they first differ.
::testing::AssertionResult SameBytes(const std::string &a, const std::string &b) {
  if (a == b)
    return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i])
    ++i;
  std::size_t from = i < 40 ? 0 : i - 40;
  return ::testing::AssertionFailure()
         << "they differ at byte " << i << " of " << a.size() << " and " << b.size() << ":\n  "
         << Escape(a.substr(from, 120)) << "\n  " << Escape(b.substr(from, 120));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The output with the caller's time left ("Your amount of time: 01:00:00")
// as HH:MM:SS: it counts from the door's start, so two runs may differ there
// by a second.
std::string WithoutTimeLeft(std::string out) {
  for (std::size_t i = 0; i + 8 <= out.size(); ++i) {
    bool hms = true;
    for (std::size_t k = 0; k < 8 && hms; ++k)
      hms = (k == 2 || k == 5) ? out[i + k] == ':' : IsDigit(out[i + k]);
    if (hms)
      out.replace(i, 8, "HH:MM:SS");
  }
  return out;
}

// Help and version are no failure: exit 0, the text on standard output, not
// a line in the system log. An option the door does not know is the sysop's
// mistake in the board's set-up, and the log says which.
TEST(DoorOptionsLog, HelpAndVersionLogNothingAnUnknownOptionIsLogged) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  struct {
    std::vector<std::string> Args;
    int Code;
    std::string Begins, Logs;
  } cases[] = {
      {{"--help"}, 0, "Usage: bravik [OPTION]... BOARD-DIRECTORY\r\n", ""},
      {{"--version"}, 0, "bravik " BRAVIK_VERSION "\r\n", ""},
      {{"--bogus", "/bbs"},
       2,
       "bravik: unknown option --bogus\r\n",
       "options refused: unknown option --bogus"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args[0]);
    ProgramOptions opts;
    opts.Argv = {kDoorBin};
    opts.Argv.insert(opts.Argv.end(), c.Args.begin(), c.Args.end());
    opts.Env = {"TERM=ansi", "PATH=/usr/bin:/bin"};
    LoggedRun run = OnTerminal(opts);
    EXPECT_EQ(run.Code, c.Code);
    EXPECT_EQ(Escape(run.Output.substr(0, c.Begins.size())), Escape(c.Begins));
    if (c.Logs.empty()) {
      EXPECT_TRUE(run.Log.empty()) << Show(run.Log);
    } else {
      EXPECT_TRUE(Logged(run.Log, "bravik", c.Logs));
    }
  }
}

// Boards give the board directory as the last word; an option a sysop
// appended after it does nothing, and the log names it, so the sysop learns
// why. The call itself goes on as without it.
TEST(DoorOptionsLog, WordsAfterTheBoardDirectoryAreNamed) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  ProgramOptions opts;
  opts.Argv = {kDoorBin, "/nowhere/bbs", "--log", "/bbs/\x1b.log"};
  opts.Env = {"TERM=ansi", "PATH=/usr/bin:/bin"};
  LoggedRun run = OnTerminal(opts);
  EXPECT_EQ(run.Code, 0);
  EXPECT_EQ(Escape(run.Output), Escape("Error: Cannot Find BRAVIK.QNC\r\n"));
  EXPECT_TRUE(Logged(run.Log, "bravik",
                     "ignored after the board directory (options go before it): --log "
                     "/bbs/\\x1B.log"));
}

// Where nothing takes syslog(3)'s lines, the reasons of every failure are
// lost: the check says so, as a note that is no part of its verdict.
TEST(InstallerCheckLog, SaysWhenNoSystemLogListens) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  TempBoard b;
  b.SetUp(Caller{});
  b.CreateLog();
  ProgramOptions opts;
  opts.Argv = {kInstallerBin, "--check", b.Path()};
  opts.Env = {"PATH=/usr/bin:/bin"};
  const std::string note = "\nnote  system log: nothing listens on /dev/log, so the reasons the "
                           "door and bravinst give for a failure reach no log\n";
  LoggedRun quiet = OnPipe(opts, "", SystemLogCapture::Mode::NoSystemLog);
  EXPECT_EQ(quiet.Code, 0) << quiet.Output;
  EXPECT_NE(quiet.Output.find(note), std::string::npos) << quiet.Output;
  EXPECT_TRUE(quiet.Output.ends_with(note + "Verdict: a call would work.\n")) << quiet.Output;
  LoggedRun caught = OnPipe(opts, "");
  EXPECT_EQ(caught.Code, 0) << caught.Output;
  EXPECT_EQ(caught.Output.find("note  system log"), std::string::npos) << caught.Output;
}

TEST(SystemLogLineParse, SyslogFormAndAnythingElse) {
  struct Case {
    std::string Datagram;
    int Priority;
    std::string Ident;
    int Pid;
    std::string Text;
  } cases[] = {
      {"<11>Dec 22 09:00:01 bravik[4242]: Error: x (y: z)", 11, "bravik", 4242, "Error: x (y: z)"},
      {"<14>Jan  2 10:00:00 bravinst: no pid", 14, "bravinst", 0, "no pid"},
      {"<11>Dec 22 09:00:01 bravik[42x]: bad pid", -1, "", 0,
       "<11>Dec 22 09:00:01 bravik[42x]: bad pid"},
      {"plain text", -1, "", 0, "plain text"},
      {"<11>short", -1, "", 0, "<11>short"},
  };
  for (const Case &c : cases) {
    SystemLogLine l = ParseSystemLogLine(c.Datagram);
    EXPECT_EQ(l.Priority, c.Priority) << c.Datagram;
    EXPECT_EQ(l.Ident, c.Ident) << c.Datagram;
    EXPECT_EQ(l.Pid, c.Pid) << c.Datagram;
    EXPECT_EQ(l.Text, c.Text) << c.Datagram;
    EXPECT_EQ(l.Raw, c.Datagram);
  }
}

// ---- the door's start-up -------------------------------------------------

struct StartupCase {
  const char *Name;
  std::function<void(TempBoard &, ProgramOptions &)> Prepare;
  std::string Shown;                                    // the caller's bytes, all of them
  std::function<std::string(const TempBoard &)> Logged; // "": nothing is logged
};

// Each case's test is named after it.
template <typename C> std::string CaseName(const ::testing::TestParamInfo<C> &i) {
  return i.param.Name;
}
void PrintTo(const StartupCase &c, std::ostream *os) { *os << c.Name; }

class DoorStartupLog : public ::testing::TestWithParam<StartupCase> {};

TEST_P(DoorStartupLog, CallerSeesTheMessageAndTheLogSaysWhy) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  const StartupCase &c = GetParam();
  TempBoard b;
  b.SetUp(Caller{});
  ProgramOptions opts = DoorOptions(kDoorBin, b);
  c.Prepare(b, opts);
  if (opts.AsNobody) {
    const std::string why = NobodyUnavailable(b.Path());
    if (!why.empty())
      GTEST_SKIP() << why;
  }

  LoggedRun caught = OnTerminal(opts);
  EXPECT_EQ(caught.Code, 0);
  EXPECT_EQ(Escape(caught.Output), Escape(c.Shown));
  const std::string expected = c.Logged(b);
  if (expected.empty())
    EXPECT_TRUE(caught.Log.empty()) << Show(caught.Log);
  else
    EXPECT_TRUE(Logged(caught.Log, "bravik", expected));

  LoggedRun quiet = OnTerminal(opts, SystemLogCapture::Mode::NoSystemLog);
  EXPECT_EQ(quiet.Code, 0);
  EXPECT_TRUE(SameBytes(quiet.Output, caught.Output));
}

const std::string kCannotFind = "Error: Cannot Find BRAVIK.QNC\r\n";

INSTANTIATE_TEST_SUITE_P(
    Door, DoorStartupLog,
    ::testing::Values(
        StartupCase{"UsageIsNoFailure", [](TempBoard &, ProgramOptions &o) { o.Argv.resize(1); },
                    "Usage:   BRAVIK  [Path of BBS: C:\\BBS] \r\n"
                    "Please note the config file is located in your main BBS dir.\r\n"
                    "\r\n",
                    [](const TempBoard &) { return std::string(); }},
        StartupCase{"NoConfiguration",
                    [](TempBoard &b, ProgramOptions &) { unlink(b.File("BRAVIK.QNC").c_str()); },
                    kCannotFind,
                    [](const TempBoard &b) {
                      return "Error: Cannot Find BRAVIK.QNC (" + b.File("BRAVIK.QNC") +
                             ": No such file or directory)";
                    }},
        // Root's file that only root may read, and a board that runs its doors
        // as a user of its own.
        StartupCase{"ConfigurationTheBoardsUserMayNotRead",
                    [](TempBoard &b, ProgramOptions &o) {
                      b.OpenToNobody();
                      chmod(b.File("BRAVIK.QNC").c_str(), 0600);
                      o.AsNobody = true;
                    },
                    kCannotFind,
                    [](const TempBoard &b) {
                      return "Error: Cannot Find BRAVIK.QNC (" + b.File("BRAVIK.QNC") +
                             ": Permission denied)";
                    }},
        StartupCase{"ShortConfiguration",
                    [](TempBoard &b, ProgramOptions &) {
                      b.Write("BRAVIK.QNC", b.Read("BRAVIK.QNC").substr(0, 700));
                    },
                    "Error #2: I cannot find BRAVIK.QNC\r\n"
                    "To Test Locally, type in BRAVIK C:\\{Path of BBS} \r\n",
                    [](const TempBoard &b) {
                      return "Error #2: I cannot find BRAVIK.QNC (" + b.File("BRAVIK.QNC") +
                             ": shorter than the 774 bytes of a configuration)";
                    }},
        StartupCase{"NoDropFile",
                    [](TempBoard &b, ProgramOptions &) { unlink(b.File("CHAIN.TXT").c_str()); },
                    "Parameter file not found.\r\n",
                    [](const TempBoard &b) {
                      return "Parameter file not found. (" + b.File("CHAIN.TXT") +
                             ": No such file or directory)";
                    }},
        StartupCase{"DropFileOfNoKnownName",
                    [](TempBoard &b, ProgramOptions &o) {
                      b.Write("EXITINFO.BBS", "1\r\n");
                      o.Argv.insert(o.Argv.begin() + 1, {"--dropfile", b.File("EXITINFO.BBS")});
                    },
                    "Parameter file not found.\r\n",
                    [](const TempBoard &b) {
                      return "Parameter file not found. (" + b.File("EXITINFO.BBS") +
                             ": no drop file the door knows by its name (CHAIN.TXT, DOOR.SYS, "
                             "DOOR32.SYS, DORINFO*.DEF))";
                    }},
        StartupCase{"Door32SocketThatIsNotThere",
                    [](TempBoard &b, ProgramOptions &o) {
                      b.Write("DOOR32.SYS", ChainLines(Door32Lines(2, 200)));
                      o.Argv.insert(o.Argv.begin() + 1, {"--dropfile", b.File("DOOR32.SYS")});
                    },
                    "Parameter file not found.\r\n",
                    [](const TempBoard &b) {
                      return "Parameter file not found. (" + b.File("DOOR32.SYS") +
                             " line 2: descriptor 200 is not open (DOOR32.SYS comm type 2 names "
                             "the caller's socket))";
                    }},
        StartupCase{"DropFileTheBoardsUserMayNotRead",
                    [](TempBoard &b, ProgramOptions &o) {
                      b.Write("door.sys", ChainLines(DoorSysLines()));
                      b.OpenToNobody();
                      chmod(b.File("door.sys").c_str(), 0600);
                      o.AsNobody = true;
                      o.Argv.insert(o.Argv.begin() + 1, {"--dropfile", b.File("door.sys")});
                    },
                    "Parameter file not found.\r\n",
                    [](const TempBoard &b) {
                      return "Parameter file not found. (" + b.File("door.sys") +
                             ": Permission denied)";
                    }}),
    CaseName<StartupCase>);

// ---- run-time errors -----------------------------------------------------

struct RunErrorCase {
  const char *Name;
  std::function<void(TempBoard &)> Prepare;
  int Code;
  std::function<std::string(const TempBoard &)> Why; // in brackets after the report
};

void PrintTo(const RunErrorCase &c, std::ostream *os) { *os << c.Name; }

class DoorRunErrorLog : public ::testing::TestWithParam<RunErrorCase> {};

TEST_P(DoorRunErrorLog, LogHoldsTheCallersReportAndWhatFailed) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  const RunErrorCase &c = GetParam();
  TempBoard b;
  b.SetUp(Caller{});
  c.Prepare(b);
  ProgramOptions opts = DoorOptions(kDoorBin, b);

  LoggedRun quiet = OnTerminal(opts, SystemLogCapture::Mode::NoSystemLog);
  LoggedRun caught = OnTerminal(opts);
  EXPECT_EQ(caught.Code, c.Code);
  EXPECT_EQ(quiet.Code, c.Code);
  EXPECT_TRUE(SameBytes(WithoutTimeLeft(caught.Output), WithoutTimeLeft(quiet.Output)));
  std::string report;
  ASSERT_TRUE(ReportAtEnd(caught.Output, c.Code, report));
  EXPECT_TRUE(Logged(caught.Log, "bravik", report + " (" + c.Why(b) + ")"));
}

INSTANTIATE_TEST_SUITE_P(
    Door, DoorRunErrorLog,
    ::testing::Values(RunErrorCase{"MissingGFiles",
                                   [](TempBoard &b) { std::filesystem::remove_all(b.GFiles()); }, 2,
                                   [](const TempBoard &b) {
                                     return b.GFiles() + "/Message.QND: No such file or directory";
                                   }},
                      RunErrorCase{"DropFileGoldIsNoNumber",
                                   [](TempBoard &b) {
                                     Caller c;
                                     c.Gold = "thirty";
                                     b.WriteChain(c);
                                   },
                                   106,
                                   [](const TempBoard &b) {
                                     return b.File("CHAIN.TXT") +
                                            " line 7: \"thirty\" is not a number";
                                   }}),
    CaseName<RunErrorCase>);

// ---- the installer -------------------------------------------------------

struct InstallerCase {
  const char *Name;
  std::string Input;
  int Code;
  std::string Why;
};

void PrintTo(const InstallerCase &c, std::ostream *os) { *os << c.Name; }

class InstallerRunErrorLog : public ::testing::TestWithParam<InstallerCase> {};

TEST_P(InstallerRunErrorLog, LogHoldsTheReportUnderItsOwnName) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  const InstallerCase &c = GetParam();
  ProgramOptions opts;
  opts.Argv = {kInstallerBin};
  opts.Env = {"TERM=ansi", "PATH=/usr/bin:/bin"};

  LoggedRun quiet = OnPipe(opts, c.Input, SystemLogCapture::Mode::NoSystemLog);
  LoggedRun caught = OnPipe(opts, c.Input);
  EXPECT_EQ(caught.Code, c.Code);
  EXPECT_EQ(quiet.Code, c.Code);
  EXPECT_TRUE(SameBytes(caught.Output, quiet.Output));
  std::string report;
  ASSERT_TRUE(ReportAtEnd(caught.Output, c.Code, report));
  EXPECT_TRUE(Logged(caught.Log, "bravinst", report + " (" + c.Why + ")"));
  for (const SystemLogLine &l : caught.Log)
    EXPECT_EQ(l.Ident, "bravinst") << Escape(l.Raw);
}

INSTANTIATE_TEST_SUITE_P(
    Installer, InstallerRunErrorLog,
    ::testing::Values(InstallerCase{"LevelIsNoNumber", "C:\\BBS\nG\nD\nabc\n254\n", 106,
                                    "the answer \"abc\" is not a whole number"},
                      InstallerCase{"AnswersEndEarly", "C:\\BBS\nG\n", 100,
                                    "standard input ended before the answer"}),
    CaseName<InstallerCase>);

// The installer's refusals and the files its options could not make: the
// message on standard error as the options give it, and the same failure in
// the system log under the installer's name, with the path and the reason.
struct InstallerFailureCase {
  const char *Name;
  std::function<std::vector<std::string>(const TempBoard &)> Args; // after the program's name
  std::string Input;                                               // standard input
  int Code;
  std::function<std::string(const TempBoard &)> Says; // all of standard error
  std::function<std::string(const TempBoard &)> Logs; // a line of the log
};

void PrintTo(const InstallerFailureCase &c, std::ostream *os) { *os << c.Name; }

class InstallerFailureLog : public ::testing::TestWithParam<InstallerFailureCase> {};

TEST_P(InstallerFailureLog, LogHoldsTheFailureAndStandardErrorOnlyTheMessage) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  const InstallerFailureCase &c = GetParam();
  TempBoard b;
  b.Write("plain", "a file, not a directory");
  ProgramOptions opts;
  opts.Argv = {kInstallerBin};
  for (const std::string &a : c.Args(b))
    opts.Argv.push_back(a);
  opts.Env = {"TERM=ansi", "PATH=/usr/bin:/bin", "BRAVIK_DRIVE_C=" + b.Path()};
  const std::vector<std::string> before = Tree(b.Path());

  SystemLogCapture log;
  PipedRun r = RunPiped(log.Wrap(opts), c.Input, OutputMode::SeparateErrors);
  const std::vector<SystemLogLine> lines = log.Lines();
  EXPECT_EQ(r.Code, c.Code);
  EXPECT_EQ(Escape(r.Errors), Escape(c.Says(b)));
  EXPECT_TRUE(Logged(lines, "bravinst", c.Logs(b)));
  for (const SystemLogLine &l : lines)
    EXPECT_EQ(l.Ident, "bravinst") << Escape(l.Raw);
  EXPECT_EQ(Tree(b.Path()), before);
}

std::vector<std::string> FiveAnswers(const std::string &bbs, const std::string &sysop_level) {
  return {"--bbs",         bbs,         "--gfiles",        "C:\\GFILES", "--data", "C:\\DATA",
          "--sysop-level", sysop_level, "--cosysop-level", "254"};
}

INSTANTIATE_TEST_SUITE_P(
    Installer, InstallerFailureLog,
    ::testing::Values(
        InstallerFailureCase{
            "BadOption", [](const TempBoard &) { return FiveAnswers("C:\\", "abc"); }, "", 2,
            [](const TempBoard &) {
              return std::string("bravinst: --sysop-level: 'abc' is not a whole number (such as "
                                 "255, -1 or $FF)\nbravinst: try 'bravinst --help' for more "
                                 "information\n");
            },
            [](const TempBoard &) {
              return std::string("options refused: --sysop-level: 'abc' is not a whole number "
                                 "(such as 255, -1 or $FF)");
            }},
        InstallerFailureCase{"IntoBelowAFile",
                             [](const TempBoard &) {
                               std::vector<std::string> a = FiveAnswers("C:\\", "255");
                               a.insert(a.end(), {"--into", "C:\\PLAIN\\NODE1"});
                               return a;
                             },
                             "", 1,
                             [](const TempBoard &b) {
                               return "bravinst: cannot create the directory " +
                                      b.File("plain/NODE1") + ": Not a directory\n";
                             },
                             [](const TempBoard &b) {
                               return "cannot create the directory " + b.File("plain/NODE1") +
                                      ": Not a directory";
                             }},
        InstallerFailureCase{
            "BoardDirectoryMissing",
            [](const TempBoard &) { return FiveAnswers("C:\\NOWHERE", "255"); }, "", 1,
            [](const TempBoard &b) {
              return "bravinst: warning: C:\\NOWHERE names no existing directory (" +
                     b.File("NOWHERE") + ")\n" + "bravinst: cannot create " +
                     b.File("NOWHERE/BRAVIK.QNC") + ": No such file or directory\n";
            },
            [](const TempBoard &b) {
              return "cannot replace " + b.File("NOWHERE/BRAVIK.QNC") +
                     ": No such file or directory";
            }},
        InstallerFailureCase{
            "PathAnswerWithAnEsc", [](const TempBoard &) { return std::vector<std::string>{}; },
            "C:\\\x1b[D\nG\nD\n255\n254\n", 1, [](const TempBoard &) { return std::string(); },
            [](const TempBoard &) {
              return std::string("refused a path answer that holds the control character 27; "
                                 "nothing was written");
            }},
        InstallerFailureCase{
            "LevelAnswerWithAnEsc", [](const TempBoard &) { return std::vector<std::string>{}; },
            "C:\\\nC:\\GFILES\nC:\\DATA\n25\x1b[D5\n254\n", 1,
            [](const TempBoard &) { return std::string(); },
            [](const TempBoard &) {
              return std::string("refused a level answer that holds an Esc; nothing was written");
            }}),
    CaseName<InstallerFailureCase>);

} // namespace
