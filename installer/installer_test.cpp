// The real bravinst, driven the way sysops and scripts drive it: answers
// piped into standard input, or typed on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/screen.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The installer's colours and screen clearing on the local terminal.
const std::string kClear = "\x1b[2J\x1b[H";
const std::string kWhite = "\x1b[1;37m";  // 15
const std::string kYellow = "\x1b[1;33m"; // 14
const std::string kRed = "\x1b[22;31m";   // 4
const std::string kGrey = "\x1b[22;37m";  // 7

// Everything the installer writes from its start up to the write of the file,
// when its answers come from a pipe (nothing is echoed).
const std::string kDialogue =
    kClear + kWhite + "BRAVIK v2.4 Installation Program  By Tamsolt // Quendry Software \r\n" +
    "\r\n" + kRed + "Ex: C:\\BBS\r\n" + kYellow + "   Enter full path for BBS: " + kWhite + "\r\n" +
    kRed + "Ex: C:\\BBS\\GFILES\r\n" + kYellow + "Enter full path for GFILES: " + kWhite + kWhite +
    "\r\n" + kRed + "EX: C:\\BBS\\DATA\r\n" + kYellow + "  Enter full path for DATA: " + kWhite +
    "\r\n" + kClear + kYellow + "\r\n" + " What is the Sysop's access level (EX: 255): " + kWhite +
    "\r\n" + kYellow + "What is the Co-Sysop's access level (EX: 254): " + kWhite + "\r\n" +
    kWhite + "Configuring BRAVIK...\r\n";

// A directory of its own for every test, removed afterwards.
class TempDir {
public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "bravinst-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr)
      std::abort();
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &Path() const { return path_; }
  std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }
  void Mkdir(const std::string &rel) const { fs::create_directories(*this / rel); }
  void Write(const std::string &rel, const std::string &bytes) const {
    std::ofstream(*this / rel, std::ios::binary) << bytes;
  }
  // The path of every file below the directory, relative to it.
  std::set<std::string> Files() const {
    std::set<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(path_))
      if (!e.is_directory())
        out.insert(fs::relative(e.path(), path_).string());
    return out;
  }

private:
  std::string path_;
};

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The environment of this test without any drive variable, plus extra.
std::vector<std::string> ChildEnv(const std::vector<std::string> &extra) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "BRAVIK_DRIVE_", 13) != 0)
      env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

struct RunResult {
  std::string Out; // standard output (standard error goes to /dev/null)
  int Exit = -1;   // exit code, 128 + signal, or -1 when it had to be killed
};

struct RunOptions {
  std::vector<std::string> Env; // added to the test's own environment
  std::string Cwd;              // empty: the test's own
  bool NoFileSpace = false;     // every write to a file fails (a full disk)
};

// Drive C is the directory dir.
RunOptions DriveC(const std::string &dir) {
  RunOptions o;
  o.Env = {"BRAVIK_DRIVE_C=" + dir};
  return o;
}

RunOptions DiskFull(RunOptions o) {
  o.NoFileSpace = true;
  return o;
}

// Runs bravinst with input on a pipe as its standard input.
RunResult RunInstaller(const std::string &input, const RunOptions &opts = {}) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0)
    std::abort();
  std::vector<std::string> env = ChildEnv(opts.Env);
  std::vector<char *> envp;
  for (auto &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  char bin[] = BRAVINST_BIN;
  char *argv[] = {bin, nullptr};

  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(open("/dev/null", O_WRONLY), 2);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (!opts.Cwd.empty() && chdir(opts.Cwd.c_str()) != 0)
      _exit(127);
    umask(027);
    if (opts.NoFileSpace) {
      // A file may not grow at all, and the write says so instead of killing.
      signal(SIGXFSZ, SIG_IGN);
      rlimit lim{0, 0};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    execve(bin, argv, envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  signal(SIGPIPE, SIG_IGN); // an installer that ends early leaves input unread
  ssize_t w = write(in[1], input.data(), input.size());
  (void)w; // the answers are far smaller than a pipe holds
  close(in[1]);

  RunResult r;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    char buf[4096];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0)
      break;
    r.Out.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The 774 bytes that the answers must give, laid out by hand: GFILES at 0,
// DATA at 256, the main directory at 512, each a length byte and 255 bytes;
// a reserved word of 0 at 768; the two levels at 770 and 772, low byte first.
std::string Record(const std::string &bbs, const std::string &gfiles, const std::string &data,
                   std::uint16_t sysop, std::uint16_t cosysop) {
  std::string r(774, '\0');
  auto put = [&](std::size_t at, const std::string &s) {
    r[at] = static_cast<char>(s.size());
    r.replace(at + 1, s.size(), s);
  };
  put(0, gfiles);
  put(256, data);
  put(512, bbs);
  r[770] = static_cast<char>(sysop & 0xFF);
  r[771] = static_cast<char>(sysop >> 8);
  r[772] = static_cast<char>(cosysop & 0xFF);
  r[773] = static_cast<char>(cosysop >> 8);
  return r;
}

std::string Answers(const std::string &bbs, const std::string &gfiles, const std::string &data,
                    const std::string &levels) {
  return bbs + "\n" + gfiles + "\n" + data + "\n" + levels;
}

// True when line is "Runtime error NNN at SSSS:OOOO." for code, with hexadecimal
// digits for the location.
bool IsRunErrorLine(std::string_view line, int code) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", code);
  const std::string_view h(head);
  if (line.size() != h.size() + 10 || line.substr(0, h.size()) != h || line.back() != '.')
    return false;
  for (std::size_t i = h.size(); i < h.size() + 9; ++i) {
    const char c = line[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == h.size() + 4 ? c != ':' : !hex)
      return false;
  }
  return true;
}

// The output ends with the run-time error report for code and its CR LF.
::testing::AssertionResult EndsWithRunError(const std::string &out, int code) {
  const std::size_t n = 31; // "Runtime error NNN at SSSS:OOOO."
  if (out.size() >= n + 2 && out.compare(out.size() - 2, 2, "\r\n") == 0 &&
      IsRunErrorLine(std::string_view(out).substr(out.size() - n - 2, n), code))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "no report of " << code << " at the end of " << Escape(out);
}

std::string Backslashed(std::string path) {
  for (char &c : path)
    if (c == '/')
      c = '\\';
  return path;
}

// ---- the record and the dialogue --------------------------------------------

TEST(InstallerRecord, BoardAnswersGiveTheRecordAndTheWholeDialogue) {
  TempDir t;
  t.Mkdir("bbs");
  RunResult r = RunInstaller(Answers("C:\\BBS", "C:\\BBS\\GFILES", "C:\\BBS\\DATA", "255\n254\n"),
                             DriveC(t.Path()));
  EXPECT_EQ(r.Exit, 0);
  ASSERT_EQ(t.Files(), std::set<std::string>{"bbs/BRAVIK.QNC"});
  const std::string rec = ReadAll(t / "bbs/BRAVIK.QNC");
  ASSERT_EQ(rec.size(), 774u);
  EXPECT_EQ(rec[0], 13);
  EXPECT_EQ(rec[256], 11);
  EXPECT_EQ(rec[512], 6);
  EXPECT_EQ(rec.substr(768, 2), std::string(2, '\0'));
  EXPECT_EQ(rec.substr(770), std::string("\xFF\x00\xFE\x00", 4));
  EXPECT_EQ(rec, Record("C:\\BBS", "C:\\BBS\\GFILES", "C:\\BBS\\DATA", 255, 254));
  EXPECT_EQ(fs::status(t / "bbs/BRAVIK.QNC").permissions(), fs::perms(0640)); // 0666, umask 027

  const std::string closing =
      kGrey + kClear + "BRAVIK is configured: " + t.Path() + "/bbs/BRAVIK.QNC\r\n" + "\r\n" +
      "Now register the door in your board's setup as a program that runs at\r\n" +
      "each logon, a standard I/O (stdio) door started with its directory:\r\n" + "\r\n" +
      "   bravik " + fs::canonical(t.Path()).string() + "/bbs\r\n" + "\r\n" +
      "WWIV 5: ChainEdit (//CE). Synchronet: SCFG. Mystic: menu command DC / FIRSTCMD.\r\n" +
      "The manual page bravik(1), section BOARDS, has every screen and line to enter.\r\n";
  EXPECT_EQ(Escape(r.Out), Escape(kDialogue + closing));
}

// Paths are stored exactly as typed: cut to 255, nothing added or dropped, a
// DOS line end is no part of the answer, and the last answer needs no line end.
TEST(InstallerRecord, PathsAreStoredAsTyped) {
  TempDir t;
  t.Mkdir("bbs");
  const std::string long_data(300, 'd');
  struct {
    std::string Input, Bbs, GFiles, Data;
  } cases[] = {
      {Answers("c:\\bbs\\", "", long_data, "1\n2\n"), "c:\\bbs\\", "", long_data.substr(0, 255)},
      {"C:\\BBS\r\n x:/G Files \r\nC:\\BBS\\DATA\r\n1\r\n2", "C:\\BBS", " x:/G Files ",
       "C:\\BBS\\DATA"},
      {"C:\\BBS\rC:\\BBS\\GFILES\r\r1\r2\r", "C:\\BBS", "C:\\BBS\\GFILES", ""},
  };
  for (const auto &c : cases) {
    RunResult r = RunInstaller(c.Input, DriveC(t.Path()));
    EXPECT_EQ(r.Exit, 0) << Escape(c.Input);
    EXPECT_EQ(Escape(ReadAll(t / "bbs/BRAVIK.QNC")), Escape(Record(c.Bbs, c.GFiles, c.Data, 1, 2)))
        << Escape(c.Input);
  }
}

// Whole numbers as the board's files write them: blanks and empty lines before
// them are passed over, the rest of the line is dropped, the low 16 bits kept.
TEST(InstallerRecord, LevelAnswersAreWholeNumbers) {
  TempDir t;
  t.Mkdir("bbs");
  struct {
    std::string Levels;
    std::uint16_t Sysop, CoSysop;
  } cases[] = {
      {"\n\n   \n  255\n\n254\n", 255, 254},
      {"255 and more\n254\tx y\n", 255, 254},
      {"+7\n-1\n", 7, 0xFFFF},
      {"$FF\n$7fFf\n", 255, 0x7FFF},
      {"-$10\n$FFFFFFFF\n", 0xFFF0, 0xFFFF},
      {"65791\n-32769\n", 0x00FF, 0x7FFF},
      {"2147483647\n-2147483648\n", 0xFFFF, 0x0000},
      {"\x01\x02 12\r\n\r\n13", 12, 13},
  };
  for (const auto &c : cases) {
    RunResult r = RunInstaller(Answers("C:\\BBS", "G", "D", c.Levels), DriveC(t.Path()));
    EXPECT_EQ(r.Exit, 0) << Escape(c.Levels) << "\n" << Escape(r.Out);
    EXPECT_EQ(Escape(ReadAll(t / "bbs/BRAVIK.QNC")),
              Escape(Record("C:\\BBS", "G", "D", c.Sysop, c.CoSysop)))
        << Escape(c.Levels);
  }
}

TEST(InstallerRecord, SecondRunReplacesTheFileCompletelyAndKeepsItsMode) {
  TempDir t;
  t.Mkdir("bbs");
  const RunOptions opts = DriveC(t.Path());
  const std::string big(255, 'x');
  ASSERT_EQ(RunInstaller(Answers("C:\\BBS", big, big, "-1\n-1\n"), opts).Exit, 0);
  ASSERT_EQ(ReadAll(t / "bbs/BRAVIK.QNC"), Record("C:\\BBS", big, big, 0xFFFF, 0xFFFF));
  fs::permissions(t / "bbs/BRAVIK.QNC", fs::perms(0604));

  ASSERT_EQ(RunInstaller(Answers("C:\\BBS", "G", "", "1\n0\n"), opts).Exit, 0);
  EXPECT_EQ(Escape(ReadAll(t / "bbs/BRAVIK.QNC")), Escape(Record("C:\\BBS", "G", "", 1, 0)));
  EXPECT_EQ(fs::status(t / "bbs/BRAVIK.QNC").permissions(), fs::perms(0604));
  EXPECT_EQ(t.Files(), std::set<std::string>{"bbs/BRAVIK.QNC"});
}

// ---- answers that end the installer -----------------------------------------

TEST(InstallerFailures, NotANumberIsARunTimeErrorAndTouchesNothing) {
  TempDir t;
  t.Mkdir("bbs");
  t.Write("bbs/BRAVIK.QNC", "old");
  const char *levels[] = {"abc\n",        "25x\n",        "$\n",   "-\n",        "+\n",
                          "2147483648\n", "$123456789\n", "$FG\n", "255\n1.5\n", "255\n-+1\n"};
  for (const char *l : levels) {
    RunResult r = RunInstaller(Answers("C:\\BBS", "G", "D", l), DriveC(t.Path()));
    EXPECT_EQ(r.Exit, 106) << Escape(l);
    EXPECT_TRUE(EndsWithRunError(r.Out, 106)) << Escape(l);
    EXPECT_EQ(r.Out.find("Configuring"), std::string::npos) << Escape(l);
    EXPECT_EQ(ReadAll(t / "bbs/BRAVIK.QNC"), "old") << Escape(l);
    EXPECT_EQ(t.Files(), std::set<std::string>{"bbs/BRAVIK.QNC"}) << Escape(l);
  }
}

// Input that ends before the last answer (a closed pipe, Ctrl-D) is a read
// past the end: run-time error 100, and the old file stays.
TEST(InstallerFailures, EndOfInputBeforeTheLastAnswerWritesNothing) {
  TempDir t;
  t.Mkdir("bbs");
  t.Write("bbs/BRAVIK.QNC", "old");
  const char *inputs[] = {"",
                          "C:\\BBS\n",
                          "C:\\BBS\nG\n",
                          "C:\\BBS\nG\nD\n",
                          "C:\\BBS\nG\nD\n\n  \n",
                          "C:\\BBS\nG\nD\n255 and more\n"};
  for (const char *in : inputs) {
    RunResult r = RunInstaller(in, DriveC(t.Path()));
    EXPECT_EQ(r.Exit, 100) << Escape(in);
    EXPECT_TRUE(EndsWithRunError(r.Out, 100)) << Escape(in);
    EXPECT_EQ(ReadAll(t / "bbs/BRAVIK.QNC"), "old") << Escape(in);
    EXPECT_EQ(t.Files(), std::set<std::string>{"bbs/BRAVIK.QNC"}) << Escape(in);
  }
}

TEST(InstallerFailures, FileThatCannotBeCreatedIsReportedWithExitCodeZero) {
  TempDir t;
  t.Mkdir("bbs/BRAVIK.QNC"); // a directory where the file would go
  for (const char *bbs : {"C:\\NOSUCH", "C:\\NOSUCH\\BBS", "C:\\BBS"}) {
    RunResult r = RunInstaller(Answers(bbs, "G", "D", "255\n254\n"), DriveC(t.Path()));
    EXPECT_EQ(r.Exit, 0) << bbs;
    EXPECT_EQ(Escape(r.Out), Escape(kDialogue + "Uh oh, Error in configuring..\r\n")) << bbs;
    EXPECT_TRUE(t.Files().empty()) << bbs;
    EXPECT_TRUE(fs::is_directory(t / "bbs/BRAVIK.QNC"));
  }
}

// A full disk: the write fails, the old record stays whole, and the temporary
// file is gone.
TEST(InstallerFailures, FailedWriteKeepsTheOldFile) {
  TempDir t;
  t.Mkdir("bbs");
  const std::string old = Record("C:\\OLD", "G", "D", 10, 20);
  t.Write("bbs/BRAVIK.QNC", old);
  RunResult r =
      RunInstaller(Answers("C:\\BBS", "G", "D", "255\n254\n"), DiskFull(DriveC(t.Path())));
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(Escape(r.Out), Escape(kDialogue + "Error:  Cannot Write CONFIG.QNC\r\n"));
  EXPECT_EQ(ReadAll(t / "bbs/BRAVIK.QNC"), old);
  EXPECT_EQ(t.Files(), std::set<std::string>{"bbs/BRAVIK.QNC"});
}

// ---- where the file goes ----------------------------------------------------

TEST(InstallerPaths, DosPathsMapToTheBoardsFiles) {
  struct Case {
    const char *Name;
    std::vector<std::string> Dirs, Files; // made before the run
    std::string Answer;                   // "@" stands for the temporary directory
    std::vector<std::string> Env;         // likewise
    std::string Cwd;                      // relative to it; empty: the directory itself
    std::string Written;                  // the file that must hold the record
  };
  const Case cases[] = {
      {"drive C names the directory",
       {"bbs"},
       {},
       "C:\\BBS",
       {"BRAVIK_DRIVE_C=@"},
       "",
       "bbs/BRAVIK.QNC"},
      {"lower-case letter, trailing backslash",
       {"bbs"},
       {},
       "c:\\Bbs\\",
       {"BRAVIK_DRIVE_C=@/"},
       "",
       "bbs/BRAVIK.QNC"},
      {"drive without backslash", {"bbs"}, {}, "C:BBS", {"BRAVIK_DRIVE_C=@"}, "", "bbs/BRAVIK.QNC"},
      {"drive D has its own variable",
       {"d/bbs", "bbs"},
       {},
       "D:\\BBS",
       {"BRAVIK_DRIVE_C=@", "BRAVIK_DRIVE_D=@/d"},
       "",
       "d/bbs/BRAVIK.QNC"},
      {"no variable: the letter is dropped", {"bbs"}, {}, "C:@\\BBS", {}, "", "bbs/BRAVIK.QNC"},
      {"an empty variable is none",
       {"bbs"},
       {},
       "C:@\\BBS",
       {"BRAVIK_DRIVE_C="},
       "",
       "bbs/BRAVIK.QNC"},
      {"relative to the working directory",
       {"w/bbs/Node1"},
       {},
       "BBS\\NODE1",
       {},
       "w",
       "w/bbs/Node1/BRAVIK.QNC"},
      {"exact spelling wins",
       {"BBS", "bbs"},
       {},
       "C:\\bbs",
       {"BRAVIK_DRIVE_C=@"},
       "",
       "bbs/BRAVIK.QNC"},
      {"first match in byte order",
       {"bBs", "Bbs", "bbS"},
       {},
       "C:\\BBS",
       {"BRAVIK_DRIVE_C=@"},
       "",
       "Bbs/BRAVIK.QNC"},
      {"an existing file in another case is replaced",
       {"bbs"},
       {"bbs/bravik.QNC", "bbs/bravik.qnc"},
       "C:\\BBS",
       {"BRAVIK_DRIVE_C=@"},
       "",
       "bbs/bravik.QNC"},
      {"slashes work too", {"bbs"}, {}, "C:/bbs", {"BRAVIK_DRIVE_C=@"}, "", "bbs/BRAVIK.QNC"},
  };
  for (const Case &c : cases) {
    TempDir t;
    auto fill = [&](std::string s) {
      if (std::size_t at = s.find('@'); at != std::string::npos)
        s.replace(at, 1, t.Path());
      return s;
    };
    for (const auto &d : c.Dirs)
      t.Mkdir(d);
    for (const auto &f : c.Files)
      t.Write(f, "old");
    std::string answer = c.Answer;
    if (std::size_t at = answer.find('@'); at != std::string::npos)
      answer.replace(at, 1, Backslashed(t.Path()));
    RunOptions opts;
    for (const auto &e : c.Env)
      opts.Env.push_back(fill(e));
    opts.Cwd = t / c.Cwd;
    RunResult r = RunInstaller(Answers(answer, "G", "D", "255\n254\n"), opts);
    EXPECT_EQ(r.Exit, 0) << c.Name;
    EXPECT_EQ(ReadAll(t / c.Written), Record(answer, "G", "D", 255, 254)) << c.Name;
    std::set<std::string> expected(c.Files.begin(), c.Files.end());
    expected.insert(c.Written);
    EXPECT_EQ(t.Files(), expected) << c.Name;
  }
}

// ---- on the sysop's terminal --------------------------------------------------

PtyOptions InstallerOnTerminal(const std::string &drive_c) {
  PtyOptions o;
  o.Argv = {BRAVINST_BIN};
  o.Env = ChildEnv({"TERM=xterm", "BRAVIK_DRIVE_C=" + drive_c});
  return o;
}

// The texts, colours and cursor positions that the sysop sees while he types
// with the terminal's own echo, and a terminal left as it was.
TEST(InstallerTerminal, DialogueAsTheSysopSeesIt) {
  TempDir t;
  t.Mkdir("bbs/gfiles"); // directories that exist: no warning comes between the lines
  t.Mkdir("bbs/data");
  PtySession s(InstallerOnTerminal(t.Path()));
  Screen scr(80, 25);
  std::size_t fed = 0;
  auto catch_up = [&] {
    scr.Feed(std::string_view(s.Output()).substr(fed));
    fed = s.Output().size();
  };
  ASSERT_WAIT_FOR(s, "Enter full path for BBS: ");
  catch_up();
  EXPECT_EQ(scr.Text(1, 1, 66),
            "BRAVIK v2.4 Installation Program  By Tamsolt // Quendry Software  ");
  EXPECT_EQ(PcColor(scr.Fg(1, 1)), 15);
  EXPECT_EQ(scr.Text(1, 3, 11), "Ex: C:\\BBS ");
  EXPECT_EQ(PcColor(scr.Fg(1, 3)), 4);
  EXPECT_EQ(scr.Text(1, 4, 29), "   Enter full path for BBS:  ");
  EXPECT_EQ(PcColor(scr.Fg(4, 4)), 14);
  EXPECT_EQ(scr.CursorCol(), 29);
  EXPECT_EQ(scr.CursorRow(), 4);

  // Typing mistakes are the terminal's to mend: the installer gets the line.
  ASSERT_TRUE(s.Send("C:\\BXX\x7f\x7f"
                     "BS\r"));
  ASSERT_WAIT_FOR(s, "Enter full path for GFILES: ");
  ASSERT_TRUE(s.Send("C:\\BBS\\GFILES\r"));
  ASSERT_WAIT_FOR(s, "Enter full path for DATA: ");
  catch_up();
  EXPECT_EQ(scr.Text(29, 4, 7), "C:\\BBS ");
  EXPECT_EQ(PcColor(scr.Fg(29, 4)), 15);
  EXPECT_EQ(scr.Row(5), std::string(80, ' '));
  EXPECT_EQ(scr.Text(1, 6, 18), "Ex: C:\\BBS\\GFILES ");
  EXPECT_EQ(scr.Text(1, 7, 42), "Enter full path for GFILES: C:\\BBS\\GFILES ");
  EXPECT_EQ(scr.Row(8), std::string(80, ' '));
  EXPECT_EQ(scr.Text(1, 9, 16), "EX: C:\\BBS\\DATA ");
  EXPECT_EQ(PcColor(scr.Fg(1, 9)), 4);
  EXPECT_EQ(scr.Text(1, 10, 29), "  Enter full path for DATA:  ");
  EXPECT_EQ(scr.CursorCol(), 29);
  EXPECT_EQ(scr.CursorRow(), 10);

  ASSERT_TRUE(s.Send("C:\\BBS\\DATA\r"));
  ASSERT_WAIT_FOR(s, "(EX: 255): ");
  // Enter alone at a level prompt: the installer goes on waiting, and the
  // number typed on the next line is the answer.
  ASSERT_TRUE(s.Send("\r"));
  ASSERT_TRUE(s.Send("255 is mine\r"));
  ASSERT_WAIT_FOR(s, "(EX: 254): ");
  catch_up();
  EXPECT_EQ(scr.Row(1), std::string(80, ' '));
  EXPECT_EQ(scr.Text(1, 2, 46), " What is the Sysop's access level (EX: 255):  ");
  EXPECT_EQ(PcColor(scr.Fg(2, 2)), 14);
  EXPECT_EQ(scr.Text(1, 3, 12), "255 is mine ");
  EXPECT_EQ(PcColor(scr.Fg(1, 3)), 15);
  EXPECT_EQ(scr.Row(4), std::string(80, ' '));
  EXPECT_EQ(scr.Text(1, 5, 48), "What is the Co-Sysop's access level (EX: 254):  ");
  EXPECT_EQ(scr.CursorCol(), 48);
  EXPECT_EQ(scr.CursorRow(), 5);

  ASSERT_TRUE(s.Send("254\r"));
  EXPECT_EQ(s.WaitExit(), 0) << s.Transcript();
  catch_up();
  const std::string file = "BRAVIK is configured: " + t.Path() + "/bbs/BRAVIK.QNC";
  EXPECT_EQ(scr.Text(1, 1, static_cast<int>(file.size()) + 1), file + " ") << scr.Dump();
  EXPECT_EQ(PcColor(scr.Fg(1, 1)), 7);
  const std::string run = "   bravik " + fs::canonical(t.Path()).string() + "/bbs";
  EXPECT_EQ(scr.Text(1, 6, static_cast<int>(run.size()) + 1), run + " ") << scr.Dump();
  EXPECT_EQ(scr.CursorCol(), 1);
  EXPECT_EQ(scr.CursorRow(), 10);
  EXPECT_EQ(ReadAll(t / "bbs/BRAVIK.QNC"),
            Record("C:\\BBS", "C:\\BBS\\GFILES", "C:\\BBS\\DATA", 255, 254));

  // The installer leaves the terminal's modes alone.
  termios modes{};
  ASSERT_TRUE(s.TerminalModes(modes));
  EXPECT_EQ(modes.c_lflag & (ECHO | ICANON), tcflag_t(ECHO | ICANON));
}

TEST(InstallerTerminal, CtrlDAtAPromptEndsWithoutAFile) {
  TempDir t;
  t.Mkdir("bbs");
  PtySession s(InstallerOnTerminal(t.Path()));
  ASSERT_WAIT_FOR(s, "Enter full path for BBS: ");
  ASSERT_TRUE(s.Send("C:\\BBS\r"));
  ASSERT_WAIT_FOR(s, "Enter full path for GFILES: ");
  ASSERT_TRUE(s.Send("\x04"));
  EXPECT_EQ(s.WaitExit(), 100) << s.Transcript();
  // The report stands on a line of its own below the prompt.
  Screen scr(80, 25);
  scr.Feed(s.Output());
  EXPECT_EQ(scr.Text(1, 7, 29), "Enter full path for GFILES:  ") << scr.Dump();
  EXPECT_TRUE(IsRunErrorLine(scr.Text(1, 8, 31), 100)) << scr.Dump();
  EXPECT_EQ(scr.CursorRow(), 9);
  EXPECT_TRUE(t.Files().empty());
}

} // namespace
