#include "kit/chainfile.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/integer.h"
#include "base/system_log.h"
#include "kit/format.h"
#include "kit/platform.h"
#include "kit/session.h"
#include "kit/sysoplog.h"

namespace {

constexpr std::size_t kRealMaxChars = 64;

// The drop file read the way a DOS text file is read: a line ends at CR LF,
// CR alone or LF alone, and Ctrl-Z ends the file.
class ChainReader {
public:
  ChainReader(TextFile &f, std::string_view path) : f_(f), path_(path) {}

  int Peek() {
    if (!have_) {
      if (FileStatus st = TextGetByte(f_, next_); st.Failed())
        RunError(st);
      have_ = true;
    }
    return next_;
  }
  int Get() {
    int b = Peek();
    have_ = false;
    if (b == '\n' || (b == '\r' && Peek() != '\n'))
      ++line_;
    return b;
  }
  bool AtLineEnd() {
    int b = Peek();
    return b == kTextEof || b == '\r' || b == '\n';
  }
  // Passes over the rest of the line and its line end.
  void SkipLine() {
    while (!AtLineEnd())
      Get();
    if (Get() == '\r' && Peek() == '\n')
      Get();
  }
  // The line's text up to its end, of which only the first cap bytes are kept.
  std::string Text(std::size_t cap) {
    std::string s;
    while (!AtLineEnd()) {
      int b = Get();
      if (s.size() < cap)
        s.push_back(static_cast<char>(b));
    }
    SkipLine();
    return s;
  }
  // The next word after blanks, control characters and line ends; empty at
  // the end of the file. Only its first max characters are kept.
  std::string Word(std::size_t max) {
    while (Peek() != kTextEof && Peek() <= ' ')
      Get();
    std::string w;
    while (Peek() != kTextEof && Peek() > ' ' && w.size() < max)
      w.push_back(static_cast<char>(Get()));
    return w;
  }
  std::int32_t Integer() {
    // One character more than a number may have, so a longer run is refused.
    std::string w = Word(kIntegerMaxChars + 1);
    std::int32_t v = 0;
    if (!w.empty() && !ParseInteger(w, v))
      NotANumber(w);
    SkipLine();
    return v;
  }
  double Real() {
    std::string w = Word(kRealMaxChars + 1);
    double v = 0;
    if (!w.empty() && !ParseReal(w, v))
      NotANumber(w);
    SkipLine();
    return v;
  }
  std::uint8_t Char() {
    int b = Get();
    if (b == kTextEof)
      return 26;
    // An empty line gives its own line end, and the passing over then runs on
    // to the end of the next line.
    if (b == '\r' && Peek() == '\n')
      Get();
    SkipLine();
    return static_cast<std::uint8_t>(b);
  }

  // A decimal number of at most kRealMaxChars characters whose value a
  // double holds: one too large for it (1e400) is no number the door can
  // keep, as an integer beyond its range is not. A value too small for a
  // double reads as 0 or the nearest it holds.
  static bool ParseReal(std::string_view w, double &out) {
    if (w.size() > kRealMaxChars)
      return false;
    std::size_t i = 0;
    if (i < w.size() && (w[i] == '+' || w[i] == '-'))
      ++i;
    std::size_t digits = 0;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9')
      ++i, ++digits;
    if (i < w.size() && w[i] == '.') {
      ++i;
      while (i < w.size() && w[i] >= '0' && w[i] <= '9')
        ++i, ++digits;
    }
    if (digits == 0)
      return false;
    if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
      ++i;
      if (i < w.size() && (w[i] == '+' || w[i] == '-'))
        ++i;
      std::size_t exp_digits = 0;
      while (i < w.size() && w[i] >= '0' && w[i] <= '9')
        ++i, ++exp_digits;
      if (exp_digits == 0)
        return false;
    }
    if (i != w.size())
      return false;
    double v = std::strtod(std::string(w).c_str(), nullptr);
    if (std::isinf(v))
      return false;
    out = v;
    return true;
  }

private:
  // The sysop learns from the system log which line of which file it was.
  [[noreturn]] void NotANumber(const std::string &word, const char *file = __builtin_FILE(),
                               int line = __builtin_LINE()) {
    RunErrorBecause(106,
                    HostPath(path_) + " line " + std::to_string(line_) + ": \"" + word +
                        "\" is not a number",
                    file, line);
  }

  TextFile &f_;
  std::string_view path_; // as the board gave it
  int next_ = 0;
  bool have_ = false;
  int line_ = 1; // of the byte Peek gives
};

} // namespace

void ReadChainFile(std::string_view path) {
  TextFile f;
  if (FileStatus st = TextOpenRead(f, path); st.Failed()) {
    SystemLogReport("Parameter file not found.\r\n", FailureText(HostPath(path), st));
    WriteOut("Parameter file not found.\r\n");
    Terminate(0);
  }
  ChainReader r(f, path);
  DoorSessionRec &s = DoorSession;
  s.UserNumber = static_cast<std::int16_t>(r.Integer());
  s.UserAlias = r.Text(30);
  s.RealName = r.Text(20);
  s.CallSign = r.Text(6);
  s.UserAge = static_cast<std::uint8_t>(r.Integer());
  s.UserSex = r.Char();
  s.Gold = r.Real();
  s.LastOn = r.Text(10);
  s.ScreenWidth = static_cast<std::uint8_t>(r.Integer());
  s.ScreenLines = static_cast<std::uint8_t>(r.Integer());
  s.SecLevel = static_cast<std::uint8_t>(r.Integer());
  s.IsCoSysop = r.Integer() == 1;
  s.IsSysop = r.Integer() == 1;
  s.HasAnsi = r.Integer() == 1;
  s.IsRemote = r.Integer() == 1;
  s.SecondsAtStart = r.Real();
  s.GFilesDir = r.Text(80);
  s.DataDir = r.Text(80);
  std::string log_name = r.Text(255);
  std::string rate = r.Text(255);
  s.BaudRate = rate == "KB" ? 0 : LooseVal(rate);
  s.ComPort = static_cast<std::uint8_t>(r.Integer());
  s.SystemName = r.Text(255);
  s.SysopName = r.Text(255);
  s.LogonTime = r.Real();
  s.TimeOn = r.Real();
  s.UploadK = static_cast<std::int16_t>(r.Integer());
  s.Uploads = static_cast<std::int16_t>(r.Integer());
  s.DownloadK = static_cast<std::int16_t>(r.Integer());
  s.Downloads = static_cast<std::int16_t>(r.Integer());
  if (FileStatus st = TextClose(f); st.Failed())
    RunError(st);

  s.SysopLogPath = s.GFilesDir.Str() + log_name;
  SysopLogBind(log_name);
}
