// What the sysop finds in the system log, caught from the real programs: each
// start-up failure of the door and each run-time error report of both
// programs, with the path and the reason, while the caller's bytes stay what
// they are where no system log runs.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/system_log.h"

namespace {

constexpr int kErrorPriority = LOG_USER | LOG_ERR;
constexpr int kNobody = 65534;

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

// The run-time error report that ends the output, without its CR LF ("" when
// the output does not end with one). It follows what the line held before.
std::string ReportAtEnd(const std::string &out) {
  std::size_t at = out.rfind("Runtime error ");
  if (at == std::string::npos || !out.ends_with("\r\n"))
    return {};
  return out.substr(at, out.size() - 2 - at);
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
bool IsHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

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

// line is "Runtime error NNN at XXXX:XXXX." for code.
bool IsReport(const std::string &line, int code) {
  char head[40];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", code);
  const std::string h = head;
  if (line.size() != h.size() + 10 || !line.starts_with(h) || line.back() != '.' ||
      line[h.size() + 4] != ':')
    return false;
  for (std::size_t k = 0; k < 9; ++k)
    if (k != 4 && !IsHex(line[h.size() + k]))
      return false;
  return true;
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
  int Uid = -1;                                         // the user the door runs as
};

std::string CaseName(const ::testing::TestParamInfo<StartupCase> &i) { return i.param.Name; }
void PrintTo(const StartupCase &c, std::ostream *os) { *os << c.Name; }

class DoorStartupLog : public ::testing::TestWithParam<StartupCase> {};

TEST_P(DoorStartupLog, CallerSeesTheMessageAndTheLogSaysWhy) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  const StartupCase &c = GetParam();
  TempBoard b;
  b.WriteConfig();
  b.WriteChain(Caller{});
  b.CreateLog();
  ProgramOptions opts = DoorOptions(BRAVIK_BIN, b);
  c.Prepare(b, opts);

  ProgramRun caught = CaptureSystemLog(opts, c.Uid);
  EXPECT_EQ(caught.ExitCode, 0);
  EXPECT_EQ(Escape(caught.Output), Escape(c.Shown));
  const std::string expected = c.Logged(b);
  if (expected.empty())
    EXPECT_TRUE(caught.Log.empty()) << Show(caught.Log);
  else
    EXPECT_TRUE(Logged(caught.Log, "bravik", expected));

  if (c.Uid < 0) {
    ProgramRun quiet = RunWithoutSystemLog(opts);
    EXPECT_EQ(quiet.ExitCode, 0);
    EXPECT_TRUE(SameBytes(quiet.Output, caught.Output));
  }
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
                    [](TempBoard &b, ProgramOptions &) { unlink(b.Path("BRAVIK.QNC").c_str()); },
                    kCannotFind,
                    [](const TempBoard &b) {
                      return "Error: Cannot Find BRAVIK.QNC (" + b.Path("BRAVIK.QNC") +
                             ": No such file or directory)";
                    }},
        // Root's file that only root may read, and a board that runs its doors
        // as a user of its own.
        StartupCase{"ConfigurationTheBoardsUserMayNotRead",
                    [](TempBoard &b, ProgramOptions &) {
                      chmod(b.Dir().c_str(), 0755);
                      chmod(b.Path("BRAVIK.QNC").c_str(), 0600);
                    },
                    kCannotFind,
                    [](const TempBoard &b) {
                      return "Error: Cannot Find BRAVIK.QNC (" + b.Path("BRAVIK.QNC") +
                             ": Permission denied)";
                    },
                    kNobody},
        StartupCase{"ShortConfiguration",
                    [](TempBoard &b, ProgramOptions &) {
                      b.WriteFile("BRAVIK.QNC", b.ReadFile("BRAVIK.QNC").substr(0, 700));
                    },
                    "Error #2: I cannot find BRAVIK.QNC\r\n"
                    "To Test Locally, type in BRAVIK C:\\{Path of BBS} \r\n",
                    [](const TempBoard &b) {
                      return "Error #2: I cannot find BRAVIK.QNC (" + b.Path("BRAVIK.QNC") +
                             ": shorter than the 774 bytes of a configuration)";
                    }},
        StartupCase{"NoDropFile",
                    [](TempBoard &b, ProgramOptions &) { unlink(b.Path("CHAIN.TXT").c_str()); },
                    "Parameter file not found.\r\n",
                    [](const TempBoard &b) {
                      return "Parameter file not found. (" + b.Path("CHAIN.TXT") +
                             ": No such file or directory)";
                    }}),
    CaseName);

// ---- run-time errors -----------------------------------------------------

struct RunErrorCase {
  const char *Name;
  std::function<void(TempBoard &)> Prepare;
  int Code;
  std::function<std::string(const TempBoard &)> Why; // in brackets after the report
};

std::string RunErrorName(const ::testing::TestParamInfo<RunErrorCase> &i) { return i.param.Name; }
void PrintTo(const RunErrorCase &c, std::ostream *os) { *os << c.Name; }

class DoorRunErrorLog : public ::testing::TestWithParam<RunErrorCase> {};

TEST_P(DoorRunErrorLog, LogHoldsTheCallersReportAndWhatFailed) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  const RunErrorCase &c = GetParam();
  TempBoard b;
  b.WriteConfig();
  b.WriteChain(Caller{});
  b.CreateLog();
  c.Prepare(b);
  ProgramOptions opts = DoorOptions(BRAVIK_BIN, b);

  ProgramRun quiet = RunWithoutSystemLog(opts);
  ProgramRun caught = CaptureSystemLog(opts);
  EXPECT_EQ(caught.ExitCode, c.Code);
  EXPECT_EQ(quiet.ExitCode, c.Code);
  EXPECT_TRUE(SameBytes(WithoutTimeLeft(caught.Output), WithoutTimeLeft(quiet.Output)));
  const std::string report = ReportAtEnd(caught.Output);
  ASSERT_TRUE(IsReport(report, c.Code)) << Escape(caught.Output);
  EXPECT_TRUE(Logged(caught.Log, "bravik", report + " (" + c.Why(b) + ")"));
}

INSTANTIATE_TEST_SUITE_P(
    Door, DoorRunErrorLog,
    ::testing::Values(
        RunErrorCase{"MissingGFiles", [](TempBoard &b) { std::filesystem::remove_all(b.GFiles()); },
                     2, [](const TempBoard &) { return std::string("No such file or directory"); }},
        RunErrorCase{"DropFileGoldIsNoNumber",
                     [](TempBoard &b) {
                       Caller c;
                       c.Gold = "thirty";
                       b.WriteChain(c);
                     },
                     106,
                     [](const TempBoard &b) {
                       return b.Path("CHAIN.TXT") + " line 7: \"thirty\" is not a number";
                     }}),
    RunErrorName);

// ---- the installer -------------------------------------------------------

struct InstallerCase {
  const char *Name;
  std::string Input;
  int Code;
  std::string Why;
};

std::string InstallerName(const ::testing::TestParamInfo<InstallerCase> &i) { return i.param.Name; }
void PrintTo(const InstallerCase &c, std::ostream *os) { *os << c.Name; }

class InstallerRunErrorLog : public ::testing::TestWithParam<InstallerCase> {};

TEST_P(InstallerRunErrorLog, LogHoldsTheReportUnderItsOwnName) {
  SKIP_UNLESS_SYSTEM_LOG_CAPTURE();
  const InstallerCase &c = GetParam();
  ProgramOptions opts;
  opts.Argv = {BRAVINST_BIN};
  opts.Env = {"TERM=ansi", "PATH=/usr/bin:/bin"};

  ProgramRun quiet = RunOnPipeWithoutSystemLog(opts, c.Input);
  ProgramRun caught = CaptureSystemLogOnPipe(opts, c.Input);
  EXPECT_EQ(caught.ExitCode, c.Code);
  EXPECT_EQ(quiet.ExitCode, c.Code);
  EXPECT_TRUE(SameBytes(caught.Output, quiet.Output));
  const std::string report = ReportAtEnd(caught.Output);
  ASSERT_TRUE(IsReport(report, c.Code)) << Escape(caught.Output);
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
    InstallerName);

} // namespace
