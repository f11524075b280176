// The console on Linux: plain reads and writes of the standard descriptors,
// and on a terminal the line editor for the answers, which gives the
// terminal its modes back when the installer ends.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/integer.h"
#include "base/run_error.h"
#include "base/system_log.h"
#include "installer/console.h"
#include "installer/lineedit.h"

namespace {

std::string InBuf;       // bytes read from standard input, not yet taken
std::size_t InPos = 0;   // the next byte of InBuf to take
bool SkipLf = false;     // the last line ended with CR: an LF right after it belongs to it
bool InputEnded = false; // standard input reported end of file
bool Editing = false;    // the line editor reads the answers
std::string HeldBack;    // written after the last line end, while Editing
bool PathAnswer = false; // the answer being read is a path

// Writes all the bytes; a failing write ends with the run-time error report.
void WriteNow(std::string_view bytes) {
  const char *p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      RunErrorBecause(errno, std::string("standard output: ") + std::strerror(errno));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Fills InBuf with the next line from the line editor, or with what standard
// input holds; false at its end.
bool FillInput() {
  if (Editing) {
    std::string prompt;
    prompt.swap(HeldBack);
    InBuf.clear();
    InPos = 0;
    return LineEditRead(prompt, PathAnswer, InBuf);
  }
  for (;;) {
    char buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      RunErrorBecause(errno, std::string("standard input: ") + std::strerror(errno));
    }
    if (n == 0)
      return false;
    InBuf.assign(buf, static_cast<std::size_t>(n));
    InPos = 0;
    return true;
  }
}

// The next byte of standard input, or -1 at its end.
int NextByte() {
  for (;;) {
    if (InPos == InBuf.size()) {
      if (InputEnded)
        return -1;
      if (!FillInput()) {
        // A terminal's Ctrl-D ends input only for this read; later reads
        // would wait again, so remember the end.
        InputEnded = true;
        return -1;
      }
      continue;
    }
    int b = static_cast<unsigned char>(InBuf[InPos++]);
    if (SkipLf) {
      SkipLf = false;
      if (b == '\n')
        continue;
    }
    return b;
  }
}

// True when b ends a line; a CR leaves the LF that may follow it to be passed over.
bool IsLineEnd(int b) {
  if (b == '\r')
    SkipLf = true;
  return b == '\n' || b == '\r';
}

// No answer is left to read: the prompt's line is ended so that the report
// stands on a line of its own, also after a Ctrl-D on the terminal.
[[noreturn]] void InputEndedError(const char *file = __builtin_FILE(),
                                  int line = __builtin_LINE()) {
  WriteLine("");
  RunErrorBecause(100, "standard input ended before the answer", file, line);
}

} // namespace

void ConsoleStart() { Editing = LineEditStart(); }

void ConsoleFlush() {
  std::string held;
  held.swap(HeldBack);
  WriteNow(held);
}

void Write(std::string_view bytes) {
  if (!Editing) {
    WriteNow(bytes);
    return;
  }
  HeldBack += bytes;
  const std::size_t end = HeldBack.rfind('\n');
  if (end == std::string::npos)
    return;
  const std::string lines = HeldBack.substr(0, end + 1);
  HeldBack.erase(0, end + 1);
  WriteNow(lines);
}

void WriteLine(std::string_view text) {
  std::string line(text);
  line += kLineEnd;
  Write(line);
}

void ClearScreen() { Write("\x1b[2J\x1b[H"); }

std::string ColorSequence(int pc_color) {
  // PC colours count blue, green, cyan, red; ANSI counts red, green, yellow,
  // blue. Bright is bold, and SGR 22 takes it back without a reset, so the
  // background is never touched.
  static constexpr char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  std::string s = "\x1b[";
  s += (pc_color & 8) ? "1" : "22";
  s += ";3";
  s += kAnsiDigit[pc_color & 7];
  s += 'm';
  return s;
}

void SetColor(int pc_color) { Write(ColorSequence(pc_color)); }

std::string ReadLine(std::size_t max_len, bool paths) {
  PathAnswer = paths;
  std::string line;
  int b = NextByte();
  if (b < 0)
    InputEndedError();
  for (; b >= 0 && !IsLineEnd(b); b = NextByte())
    if (line.size() < max_len)
      line += static_cast<char>(b);
  return line;
}

std::int32_t ReadInteger(bool &held_esc) {
  PathAnswer = false;
  held_esc = false;
  int b = NextByte();
  while (b >= 0 && b <= ' ') {
    held_esc = held_esc || b == 27;
    IsLineEnd(b); // an Enter alone is passed over like a blank
    b = NextByte();
  }
  if (b < 0)
    InputEndedError();
  std::string word;
  // The number is the first kIntegerMaxChars characters of the word; the
  // rest of a longer word is discarded with the rest of the line.
  while (b > ' ' && word.size() < kIntegerMaxChars) {
    word += static_cast<char>(b);
    b = NextByte();
  }
  // The rest of the line is discarded, but an Esc in it still tells of a
  // cursor key that the number was typed with.
  while (b >= 0 && !IsLineEnd(b)) {
    held_esc = held_esc || b == 27;
    b = NextByte();
  }
  std::int32_t v = 0;
  if (!held_esc && !ParseInteger(word, v))
    RunErrorBecause(106, "the answer \"" + word + "\" is not a whole number");
  return v;
}

void RunError(int code, const char *file, int line) { RunErrorBecause(code, {}, file, line); }

void RunErrorBecause(int code, std::string_view why, const char *file, int line) {
  const std::string shown = RunErrorLine(code, file, line);
  SystemLog(ReportLogLine(shown, why));
  // The prompt held back for the line editor comes first, as it was shown.
  const std::string report = HeldBack + shown;
  HeldBack.clear();
  // Standard output may be what failed: one try, then the exit code tells.
  ssize_t w = write(STDOUT_FILENO, report.data(), report.size());
  (void)w;
  std::exit(code);
}
