// Keys as callers send them, on the real door: the same call gives the same
// bytes, files and exit code however its keys arrive (typed one at a time,
// piped in and closed, in random chunks); the keys of today's terminals at
// every kind of prompt; the number rules of the drop file; and a paste that
// never fills the line costs no memory.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/bytes.h"
#include "support/call.h"
#include "support/piped_program.h"
#include "support/pty_session.h"
#include "support/records.h"
#include "support/run_error.h"

using namespace std::chrono_literals;

namespace {

// ---- watching the door -------------------------------------------------------

std::string ReadProc(pid_t pid, const char *what) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + what);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Read system calls the process has made so far; -1 when it is gone.
long ReadCalls(pid_t pid) {
  std::string io = ReadProc(pid, "io");
  std::size_t at = io.find("syscr: ");
  return at == std::string::npos ? -1 : std::stol(io.substr(at + 7));
}

// The door is blocked waiting for its console, with nothing left unread there.
// A poll with a time-out is no wait for keys: it is the door waiting a moment
// for the rest of a cursor key, and what it does next depends on what comes.
bool WaitsForKeys(pid_t pid) {
  std::istringstream sc(ReadProc(pid, "syscall"));
  std::string nr, arg0, arg1, arg2;
  if (!(sc >> nr >> arg0 >> arg1 >> arg2))
    return false;
  const unsigned long timeout = std::stoul(arg2, nullptr, 16);
  const bool poll_for_ever = nr == "7" && static_cast<int>(timeout & 0xffffffffUL) == -1;
  const bool ppoll_for_ever = nr == "271" && timeout == 0;
  bool blocked = (nr == "0" && arg0 == "0x0") || poll_for_ever || ppoll_for_ever;
  if (!blocked)
    return false;
  int fd = open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(),
                O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  int unread = -1;
  bool empty = ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
  close(fd);
  return empty;
}

// ---- the three ways of sending a call's keys ---------------------------------

struct Outcome {
  std::string Out;
  int Code = -1;
  std::string Message, News, Log;
};

// The sysop log's lines carry the time of day; only the words matter here.
std::string WithoutDigits(std::string s) {
  for (char &c : s)
    if (c >= '0' && c <= '9')
      c = '#';
  return s;
}

// The file of GFILES whose name is name in any letter case: the door finds
// its files so, and makes news.qnd in small letters.
std::string ReadNoCase(const TempBoard &b, const std::string &name) {
  auto lower = [](std::string s) {
    for (char &c : s)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(b.GFiles(), ec))
    if (lower(e.path().filename().string()) == lower(name))
      return ReadWholeFile(e.path().string());
  return "";
}

void Collect(const TempBoard &b, Outcome &o) {
  o.Message = ReadNoCase(b, "Message.QND");
  o.News = ReadNoCase(b, "NEWS.QND");
  o.Log = WithoutDigits(b.Read(b.GFiles() + "/TODAY.LOG"));
}

// Keys typed one at a time on a terminal: each is sent once the door has read
// everything before it and waits again. When the keys are used up and the
// door still waits, the caller hangs up.
Outcome RunTyped(const TempBoard &b, const std::vector<std::string> &keys) {
  PtySession s(DoorOptions(kDoorBin, b));
  auto wait_ready = [&s](long reads_before) {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until && !s.Exited()) {
      if (ReadCalls(s.Pid()) > reads_before && WaitsForKeys(s.Pid()))
        return true;
      s.WaitFor("\xff\xfe never", 1ms);
    }
    return false;
  };
  long reads = -1;
  for (const std::string &k : keys) {
    if (!wait_ready(reads))
      break;
    reads = ReadCalls(s.Pid());
    s.Send(k);
  }
  if (wait_ready(reads)) {
    s.WaitFor("\xff\xfe never", 50ms); // what the door wrote before it waited
    Outcome o;
    o.Out = s.Output();
    s.CloseMaster();
    o.Code = s.WaitExit();
    Collect(b, o);
    return o;
  }
  Outcome o;
  o.Code = s.WaitExit();
  o.Out = s.Output();
  Collect(b, o);
  return o;
}

// The door on pipes: the keys are written in the chunks given (all at once
// when there is none), each once the one before has been read, then the
// input is closed once the door has read the last. opts, when given, runs
// the door otherwise (under a starter, say).
Outcome RunPiped(const TempBoard &b, const std::string &keys,
                 const std::vector<std::size_t> &chunks, ProgramOptions opts = {}) {
  if (opts.Argv.empty())
    opts = DoorOptions(kDoorBin, b);
  PipedProgram d(opts);
  for (std::size_t sent = 0, k = 0; sent < keys.size(); ++k) {
    const std::size_t n = std::min(keys.size() - sent, k < chunks.size() ? chunks[k] : keys.size());
    if (!d.Send(std::string_view(keys).substr(sent, n), 60s) || !d.WaitInputRead(60s))
      break; // the door has ended before it read every key
    sent += n;
  }
  d.CloseInput();
  Outcome o;
  o.Code = d.WaitExit(60s);
  o.Out = d.Output();
  Collect(b, o);
  return o;
}

// Where two outputs part: empty when they are equal, else both from a little
// before the first byte that differs.
std::string Difference(const std::string &a, const std::string &b) {
  if (a == b)
    return "";
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i])
    ++i;
  std::size_t from = i > 120 ? i - 120 : 0;
  return "at byte " + std::to_string(i) + ":\n  " + Escape(a.substr(from, 400)) + "\n  " +
         Escape(b.substr(from, 400));
}

std::string Join(const std::vector<std::string> &keys) {
  std::string all;
  for (const std::string &k : keys)
    all += k;
  return all;
}

// Random chunk sizes of 1 to 8 bytes, the same for every run.
std::vector<std::size_t> RandomChunks(std::size_t total, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> size(1, 8);
  std::vector<std::size_t> out;
  for (std::size_t done = 0; done < total; done += out.back())
    out.push_back(size(rng));
  return out;
}

// Each character of the text as a key of its own.
std::vector<std::string> Typed(std::string_view text) {
  std::vector<std::string> keys;
  for (char c : text)
    keys.emplace_back(1, c);
  return keys;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kOldLines = {"m1 first", "m2 second", "m3 third", "m4 fourth",
                                            "m5 fifth"};

// The news question answered N.
const std::string kNewsNo = "news, issue date: 12/01/2026? " + kCyan + "[Y/N]: N\r\n";

struct Board {
  int Level = 10;
  bool News = false;
};

void Prepare(const TempBoard &b, const Board &how) {
  Caller c;
  c.SecLevel = how.Level;
  // Start-up takes well under the fraction, so the time left shows the same
  // whole seconds in every run.
  c.SecondsLeft = "3600.90";
  b.SetUp(c);
  b.Write(b.GFiles() + "/Message.QND", MessageRecord(kOldLines, 5));
  if (how.News)
    b.Write(b.GFiles() + "/NEWS.QND", NewsRecord("12/01/2026", {"old news"}));
}

// What the last line of the message file says.
std::string NewestMessage(const Outcome &o) { return ParseMessage(o.Message).Lines[4]; }

// Nine letters per word, one blank between: seven words fill a news line of
// 78 and the eighth is carried to the next.
std::string NewsWord(int i) {
  std::string n = std::to_string(1000 + i).substr(1);
  return "word" + n + "xx";
}

struct CallCase {
  const char *Name;
  Board Setup;
  std::vector<std::string> Keys;
  // What must hold of the outcome, beyond the three ways agreeing.
  std::string Newest;                 // the message saved last, when not empty
  std::vector<std::string> NewsLines; // the news written, when not empty
  std::string OutHas;                 // a text the call must show
};

std::vector<CallCase> CallCases() {
  std::string seventy(70, 'x');
  std::string words71 = "a few words to make the line seventy one characters long, and then some";
  words71 = words71.substr(0, 71);
  std::vector<std::string> news_keys = {"n", " ", "W"};
  std::string news_text;
  for (int i = 1; i <= 106; ++i)
    news_text += NewsWord(i) + (i < 106 ? " " : "");
  std::vector<std::string> news_lines;
  for (int l = 0; l < 15; ++l) {
    std::string line;
    for (int w = 1; w <= 7; ++w)
      line += NewsWord(l * 7 + w) + (w < 7 ? " " : "");
    news_lines.push_back(line);
  }
  return {
      {"macro key in a message",
       {},
       {"y", "\x01", "\r", "y", " "},
       "This is the Control-A Macro",
       {},
       "Saved..."},
      {"two macro keys in one line",
       {},
       {"y", "\x01", "b", "\x04", "\r", "y", " "},
       "This is the Control-A MacrobThis is the Control-D Macro",
       {},
       ""},
      // The wrap ends the line in the middle of the macro; the rest of its
      // text answers nothing at the question, and y does.
      {"macro at the wrap",
       {},
       Typed("y" + std::string(55, 'a')) + std::vector<std::string>{"\x06", "y", " "},
       std::string(55, 'a') + "This is the",
       {},
       ""},
      {"message of 70 characters", {}, Typed("y" + seventy + "\r") + Typed("y "), seventy, {}, ""},
      {"message of 71 characters",
       {},
       Typed("y" + words71) + Typed("y "),
       words71.substr(0, words71.rfind(' ')),
       {},
       ""},
      {"news bulletin of 15 lines with carried words",
       {255, false},
       news_keys + Typed(news_text) + Typed("y "),
       "",
       news_lines,
       "[-End of news-]"},
      {"sysop deletes, kills and writes",
       {255, true},
       Typed("n DyKyW") + Typed("fresh news\r/s\r") + Typed("y "),
       "No Message",
       {"fresh news", "END"},
       "News has been killed."},
      // A macro key ends the pause, and the rest of its text answers the news
      // question: the n of Control is N.
      {"macro key at the pause", {10, true}, {"n", "\x01"}, "m5 fifth", {}, kNewsNo},
  };
}

TEST(KeysArriving, SameCallHoweverTheKeysArrive) {
  for (const CallCase &c : CallCases()) {
    SCOPED_TRACE(c.Name);
    const std::string all = Join(c.Keys);
    Outcome typed, piped, chunked;
    {
      TempBoard b;
      Prepare(b, c.Setup);
      typed = RunTyped(b, c.Keys);
    }
    {
      TempBoard b;
      Prepare(b, c.Setup);
      piped = RunPiped(b, all, {});
    }
    {
      TempBoard b;
      Prepare(b, c.Setup);
      chunked = RunPiped(b, all, RandomChunks(all.size(), 13));
    }
    EXPECT_EQ(typed.Code, 0);
    if (!c.Newest.empty()) {
      EXPECT_EQ(NewestMessage(typed), c.Newest);
    }
    if (!c.NewsLines.empty()) {
      NewsFields n = ParseNews(typed.News);
      for (std::size_t i = 0; i < 15; ++i)
        EXPECT_EQ(n.Lines[i], i < c.NewsLines.size() ? c.NewsLines[i] : "") << i;
    }
    EXPECT_NE(typed.Out.find(c.OutHas), std::string::npos) << Escape(typed.Out);
    for (const Outcome *o : {&piped, &chunked}) {
      const char *way = o == &piped ? "piped" : "chunked";
      EXPECT_EQ(o->Code, typed.Code) << way;
      EXPECT_EQ(Difference(o->Out, typed.Out), "") << way;
      EXPECT_EQ(Escape(o->Message), Escape(typed.Message)) << way;
      EXPECT_EQ(Escape(o->News), Escape(typed.News)) << way;
      EXPECT_EQ(o->Log, typed.Log) << way;
    }
  }
}

// ---- terminal keys at each kind of prompt ---------------------------------------

const std::string kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
const std::string kHome = "\x1b[H", kEnd = "\x1b[F", kHome1 = "\x1b[1~", kEnd4 = "\x1b[4~";
const std::string kF1 = "\x1bOP", kF5 = "\x1b[15~", kCtrlRight = "\x1b[1;5C";
const std::string kDel = "\x7f", kCtrlH = "\x08", kEsc = "\x1b";

struct KeyCase {
  const char *Name;
  Board Setup;
  std::vector<std::string> Keys;
  std::string Newest;     // the newest message afterwards
  std::string OutHas;     // a text the call must show
  bool EndsThere = false; // nothing is written after OutHas
};

std::vector<KeyCase> KeyCases() {
  auto msg = [](std::vector<std::string> line) {
    return std::vector<std::string>{"y"} + line + std::vector<std::string>{"\r", "y", " "};
  };
  const std::string saved = "Saved...";
  return {
      // the line editor
      {"Backspace as DEL",
       {},
       msg({"a", "b", kDel, "c", kDel, kDel, kDel, "d"}),
       "d",
       "ab\b \bc\b \b\b \bd"},
      {"Backspace as Ctrl-H", {}, msg({"a", "b", kCtrlH, "c"}), "ac", saved},
      {"cursor keys", {}, msg({"a", kUp, kDown, kLeft, kRight, "b"}), "ab", "ab\r\n"},
      {"Home and End", {}, msg({"a", kHome, kEnd, kHome1, kEnd4, "b"}), "ab", "ab\r\n"},
      {"F1 and F5", {}, msg({"a", kF1, kF5, "b"}), "ab", "ab\r\n"},
      {"Ctrl+Right", {}, msg({"a", kCtrlRight, "b"}), "ab", "ab\r\n"},
      {"lone Esc", {}, msg({"a", kEsc, "b"}), "ab", "ab\r\n"},
      {"Esc and a letter", {}, msg({"a", kEsc + "q", "b"}), "aqb", "aqb\r\n"},
      {"DOS form of a cursor key", {}, msg({"a", std::string("\0K", 2), "b"}), "aKb", "aKb\r\n"},
      // A sequence cut short by the end of the input: its bytes come one by
      // one, and then the caller is gone: the message is dropped.
      {"sequence cut short in the editor", {}, {"y", "a", "\x1b["}, "m5 fifth", "a[", true},
      {"sequence cut short at a yes/no question", {}, {"\x1b[1;"}, "m5 fifth", "[Y/N]: ", true},
      {"sequence cut short at the sysop prompt",
       {255, false},
       {"n", " ", "\x1b[1;5"},
       "m5 fifth",
       "[C,D,K,W,?]: ",
       true},
      {"sequence cut short at the pause", {10, true}, {"n", "\x1bO"}, "m5 fifth", "[Y/N]: ", true},
      // the yes/no question
      {"keys at a yes/no question",
       {},
       {kUp, kRight, kF1, kF5, kCtrlRight, kHome, kDel, kCtrlH, kEsc, std::string("\0H", 2), "n",
        " "},
       "m5 fifth",
       "[Y/N]: N\r\n"},
      {"Esc and a letter at a yes/no question",
       {},
       {kEsc + "y", "\r", "y", " "},
       "",
       "[Y/N]: Y\r\n"},
      {"DOS form answers with its second byte",
       {},
       {std::string("\0N", 2), " "},
       "m5 fifth",
       "[Y/N]: N\r\n"},
      // the sysop prompt: Right is not C, Left is not D, Up and F1 nothing
      {"cursor keys at the sysop prompt",
       {255, false},
       {"n", " ", kRight, kLeft, kUp, kF1, kF5, kCtrlRight, kEnd, kDel, "?", "c"},
       "m5 fifth",
       "[C,D,K,W,?]: ?\r\n"},
      // the pause: a whole sequence is the one key that ends it, and nothing
      // of it answers the sysop prompt that follows
      {"cursor key at the pause",
       {255, false},
       {"n", kRight, "?", "c"},
       "m5 fifth",
       "[C,D,K,W,?]: ?\r\n"},
      {"cursor key at the pause before the news", {10, true}, {"n", kUp, "n"}, "m5 fifth", kNewsNo},
      {"function key at the pause", {10, true}, {"n", kF5, "n"}, "m5 fifth", kNewsNo},
      {"Esc and a letter at the pause", {10, true}, {"n", kEsc + "n"}, "m5 fifth", kNewsNo},
      {"DEL at the pause", {10, true}, {"n", kDel, "n"}, "m5 fifth", kNewsNo},
      {"DOS form at the pause", {10, true}, {"n", std::string("\0H", 2), "n"}, "m5 fifth", kNewsNo},
  };
}

TEST(TerminalKeys, EachKindOfPrompt) {
  for (const KeyCase &c : KeyCases()) {
    SCOPED_TRACE(c.Name);
    Outcome typed, piped;
    {
      TempBoard b;
      Prepare(b, c.Setup);
      typed = RunTyped(b, c.Keys);
    }
    {
      TempBoard b;
      Prepare(b, c.Setup);
      piped = RunPiped(b, Join(c.Keys), {});
    }
    for (const Outcome *o : {&typed, &piped}) {
      const char *way = o == &typed ? "typed" : "piped";
      EXPECT_EQ(o->Code, 0) << way;
      if (!c.Newest.empty()) {
        EXPECT_EQ(Escape(NewestMessage(*o)), Escape(c.Newest)) << way;
      }
      EXPECT_NE(o->Out.find(c.OutHas), std::string::npos)
          << way << " lacks " << Escape(c.OutHas) << " in\n"
          << Escape(o->Out);
      if (c.EndsThere) {
        EXPECT_TRUE(o->Out.ends_with(c.OutHas)) << way << "\n" << Escape(o->Out);
      }
    }
    EXPECT_EQ(Difference(piped.Out, typed.Out), "");
  }
}

// ---- numbers of the drop file ------------------------------------------------------

TEST(DropFileNumbers, ValueOfTheDigitsDecides) {
  const struct {
    const char *Name;
    int Line; // 1, 11 or 16
    std::string Value;
    int Code;           // 106, or 0 for a call that goes on
    std::string OutHas; // for a call that goes on
  } cases[] = {
      {"nine hex digits", 11, "$0000000FF", 0, "Sysop Mode Activated..."},
      {"32 characters", 11, std::string(29, '0') + "255", 0, "Sysop Mode Activated..."},
      // Of a longer word the first 32 characters are the number, the rest is passed over.
      {"33 characters", 11, std::string(29, '0') + "2550", 0, "Sysop Mode Activated..."},
      {"40 characters", 11, std::string(29, '0') + "255" + std::string(8, '9'), 0,
       "Sysop Mode Activated..."},
      {"40 characters whose first 32 are no number", 11, "1" + std::string(39, '0'), 106, ""},
      {"$7FFFFFFF keeps its low bits", 11, "$7FFFFFFF", 0, "Sysop Mode Activated..."},
      {"-$80000000", 1, "-$80000000", 0, "JO SMITH #0"},
      {"$80000000", 1, "$80000000", 106, ""},
      {"$FFFFFFFF", 11, "$FFFFFFFF", 106, ""},
      {"-$FFFFFFFF", 11, "-$FFFFFFFF", 106, ""},
      {"2147483648", 11, "2147483648", 106, ""},
      {"a real too large for a double", 16, "1e400", 106, ""},
      {"a real beyond 32 bits of seconds", 16, "1e300", 0, "596523:14:07"},
      // The reals are rounded as strtod rounds them: the largest a double
      // holds, one that rounds beyond it, a long exponent, one too small.
      {"the largest real a double holds", 16, "1.7976931348623158e308", 0, "596523:14:07"},
      {"a real that rounds beyond a double", 16, "1.7976931348623159e308", 106, ""},
      {"a real with an exponent of many digits", 16, "1e" + std::string(49, '0') + "300", 0,
       "596523:14:07"},
      {"a real too small for a double", 7, "-2.4703282292062327e-324", 0, "JO SMITH #"},
      {"a real of 66 characters: the exponent is passed over", 16,
       "3600." + std::string(59, '0') + "e9", 0, "Your amount of time: \x1b[0;1;34m0"},
      {"a real of 64 characters", 16, "3600." + std::string(59, '0'), 0, "Your amount of time: "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TempBoard b;
    Caller caller;
    b.SetUp(caller);
    std::string chain = ChainText(caller);
    // Replace the value of the line.
    std::size_t start = 0;
    for (int l = 1; l < c.Line; ++l)
      start = chain.find("\r\n", start) + 2;
    std::size_t end = chain.find("\r\n", start);
    chain.replace(start, end - start, c.Value);
    b.Write("CHAIN.TXT", chain);
    Outcome o = RunPiped(b, "n c", {});
    EXPECT_EQ(o.Code, c.Code) << Escape(o.Out);
    if (c.Code == 106) {
      // The report is all the door wrote.
      EXPECT_TRUE(o.Out.ends_with("\r\n") &&
                  IsRunErrorLine(std::string_view(o.Out).substr(0, o.Out.size() - 2), 106))
          << Escape(o.Out);
    } else {
      EXPECT_NE(o.Out.find(c.OutHas), std::string::npos) << Escape(o.Out);
    }
  }
}

// ---- memory ---------------------------------------------------------------------

// The door's peak resident memory in kilobytes, and the call's outcome. The
// door is started by a small starter, so that the test's own size is not in
// its peak.
long PeakKb(const TempBoard &b, const std::string &keys, Outcome &o) {
  int rep[2];
  if (pipe2(rep, O_CLOEXEC) != 0)
    return -1;
  ProgramOptions opts = DoorOptions(kDoorBin, b);
  opts.Argv.insert(opts.Argv.begin(), BRAVIK_SPAWN);
  opts.Fd3 = rep[1];
  o = RunPiped(b, keys, {}, opts);
  close(rep[1]);
  std::string report;
  char buf[256];
  for (ssize_t n; (n = read(rep[0], buf, sizeof buf)) > 0;)
    report.append(buf, static_cast<std::size_t>(n));
  close(rep[0]);
  std::size_t at = report.find("end ");
  if (at == std::string::npos)
    return -1;
  std::istringstream in(report.substr(at + 4));
  long long end_ns, utime, stime;
  long maxrss = -1;
  in >> end_ns >> utime >> stime >> maxrss;
  return maxrss;
}

TEST(PasteMemory, LettersAndBackspacesCostNoMemory) {
  Outcome ordinary_o, paste_o;
  long ordinary, paste;
  {
    TempBoard b;
    Prepare(b, {});
    ordinary = PeakKb(b, "yhello\ry ", ordinary_o);
  }
  std::string pairs;
  for (int i = 0; i < 1024 * 1024; ++i)
    pairs += "a\x08";
  {
    TempBoard b;
    Prepare(b, {});
    paste = PeakKb(b, "y" + pairs + "hello\ry ", paste_o);
  }
  ASSERT_GT(ordinary, 0);
  ASSERT_GT(paste, 0);
  RecordProperty("ordinary_peak_kb", static_cast<int>(ordinary));
  RecordProperty("paste_peak_kb", static_cast<int>(paste));
  EXPECT_EQ(NewestMessage(ordinary_o), "hello");
  EXPECT_EQ(NewestMessage(paste_o), "hello");
  EXPECT_EQ(paste_o.Out.size(), ordinary_o.Out.size() + pairs.size() * 2);
  EXPECT_LE(paste, ordinary + 1024) << "peak kB: ordinary " << ordinary << ", paste " << paste;
}

} // namespace
