// The console on Linux: plain reads and writes of the standard descriptors.
// The terminal stays in the mode the sysop's shell left it (canonical, with
// echo), so line editing is the terminal's own.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/integer.h"
#include "base/run_error.h"
#include "base/system_log.h"
#include "installer/console.h"

namespace {

std::string InBuf;       // bytes read from standard input, not yet taken
std::size_t InPos = 0;   // the next byte of InBuf to take
bool SkipLf = false;     // the last line ended with CR: an LF right after it belongs to it
bool InputEnded = false; // standard input reported end of file

// The next byte of standard input, or -1 at its end.
int GetByte() {
  for (;;) {
    if (InPos == InBuf.size()) {
      if (InputEnded)
        return -1;
      char buf[4096];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        RunErrorBecause(errno, std::string("standard input: ") + std::strerror(errno));
      }
      if (n == 0) {
        // A terminal's Ctrl-D ends input only for this read; later reads
        // would wait again, so remember the end.
        InputEnded = true;
        return -1;
      }
      InBuf.assign(buf, static_cast<std::size_t>(n));
      InPos = 0;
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

// Passes over the rest of the current line, its line end included.
void SkipLine() {
  for (int b = GetByte(); b >= 0 && !IsLineEnd(b); b = GetByte()) {
  }
}

// No answer is left to read: the prompt's line is ended so that the report
// stands on a line of its own, also after a Ctrl-D on the terminal.
[[noreturn]] void InputEndedError(const char *file = __builtin_FILE(),
                                  int line = __builtin_LINE()) {
  WriteLine("");
  RunErrorBecause(100, "standard input ended before the answer", file, line);
}

} // namespace

void Write(std::string_view bytes) {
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

std::string ReadLine(std::size_t max_len) {
  std::string line;
  int b = GetByte();
  if (b < 0)
    InputEndedError();
  for (; b >= 0 && !IsLineEnd(b); b = GetByte())
    if (line.size() < max_len)
      line += static_cast<char>(b);
  return line;
}

std::int32_t ReadInteger() {
  int b = GetByte();
  while (b >= 0 && b <= ' ') {
    IsLineEnd(b); // an Enter alone is passed over like a blank
    b = GetByte();
  }
  if (b < 0)
    InputEndedError();
  std::string word;
  // One character more than a number may have, so a longer run is refused.
  while (b > ' ' && word.size() <= kIntegerMaxChars) {
    word += static_cast<char>(b);
    b = GetByte();
  }
  std::int32_t v = 0;
  if (!ParseInteger(word, v))
    RunErrorBecause(106, "the answer \"" + word + "\" is not a whole number");
  if (b >= 0 && !IsLineEnd(b))
    SkipLine();
  return v;
}

void RunError(int code, const char *file, int line) { RunErrorBecause(code, {}, file, line); }

void RunErrorBecause(int code, std::string_view why, const char *file, int line) {
  const std::string report = RunErrorLine(code, file, line);
  SystemLog(ReportLogLine(report, why));
  // Standard output may be what failed: one try, then the exit code tells.
  ssize_t w = write(STDOUT_FILENO, report.data(), report.size());
  (void)w;
  std::exit(code);
}
