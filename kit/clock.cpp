#include "kit/clock.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "kit/platform.h"
#include "kit/session.h"

namespace {
// The second place to look for the log, when the board's GFILES directory
// came without its trailing slash; empty otherwise.
std::string g_log_alt_path;

// Opens the log for appending, trying the second place only when the first
// names no file at all. False when there is no log to append to.
bool OpenLog(TextFile &log) {
  if (DoorSession.SysopLogPath.Empty())
    return false;
  FileStatus st = TextOpenAppend(log, DoorSession.SysopLogPath.View());
  if (st.Errno() == ENOENT && !g_log_alt_path.empty())
    st = TextOpenAppend(log, g_log_alt_path);
  return st.Ok();
}
} // namespace

double ClockSeconds() {
  TimeParts t = GetTime();
  double s = t.Hour * 3600 + t.Minute * 60;
  s += t.Second;
  s += t.Hundredths / 100.0;
  return s;
}

double SecondsLeft() {
  if (ClockSeconds() < DoorSession.StartClock)
    DoorSession.StartClock -= 86400; // the clock has passed midnight
  return DoorSession.SecondsAtStart - (ClockSeconds() - DoorSession.StartClock);
}

std::string FormatHMS(double t) {
  // Truncate toward zero; values beyond 32 bits are held at its ends.
  double tt = std::trunc(t);
  std::int32_t total = tt >= 2147483647.0    ? 2147483647
                       : tt <= -2147483648.0 ? INT32_MIN
                       : std::isnan(tt)      ? 0
                                             : static_cast<std::int32_t>(tt);
  std::int32_t seconds = total % 60;
  std::int32_t hours = total / 3600;
  std::int32_t minutes = static_cast<std::int32_t>(
      (static_cast<std::int64_t>(total) - static_cast<std::int64_t>(hours) * 3600 - seconds) / 60);
  return ZeroPad(hours, 2) + ":" + ZeroPad(minutes, 2) + ":" + ZeroPad(seconds, 2);
}

std::string TimeLeftText() { return FormatHMS(SecondsLeft()); }

std::string DateString() {
  DateParts d = GetDate();
  return ZeroPad(d.Month, 2) + "/" + ZeroPad(d.Day, 2) + "/" + ZeroPad(d.Year, 2);
}

std::string IntToStr(std::int32_t n) { return std::to_string(n); }

std::string ZeroPad(std::int32_t n, std::uint8_t width) {
  std::int64_t v = n;
  std::string digits = std::to_string(v < 0 ? -v : v);
  std::size_t want = v < 0 ? (width > 0 ? width - 1u : 0u) : width;
  if (digits.size() < want)
    digits.insert(0, want - digits.size(), '0');
  return v < 0 ? "-" + digits : digits;
}

std::int16_t LooseVal(std::string_view text) {
  // The value of the longest beginning of the text that is a number: the
  // conversion stops at the first character that does not belong to one.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    neg = text[i++] == '-';
  std::uint32_t v = 0;
  if (i < text.size() && text[i] == '$') {
    ++i;
    for (std::size_t n = 0; i < text.size() && n < 8; ++i, ++n) {
      char c = text[i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0)
        break;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
  } else {
    std::int64_t dec = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      std::int64_t next = dec * 10 + (text[i] - '0');
      if (next > 2147483648LL)
        break; // beyond 32 bits: the digits so far are the number
      dec = next;
    }
    if (!neg && dec > 2147483647LL)
      dec /= 10;
    v = static_cast<std::uint32_t>(dec);
  }
  if (neg)
    v = 0u - v;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
}

std::string UserTag() {
  std::string s = DoorSession.UserAlias.Str() + " #" + IntToStr(DoorSession.UserNumber);
  for (char &c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return s;
}

void SysopLogBind(std::string_view log_name) {
  std::string_view dir = DoorSession.GFilesDir.View();
  g_log_alt_path.clear();
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') {
    g_log_alt_path = std::string(dir) + "/" + std::string(log_name);
    if (g_log_alt_path.size() > 255)
      g_log_alt_path.resize(255);
  }
  TextFile log;
  OpenLog(log); // it closes itself; nothing was written, so its close cannot lose a line
}

void SysopLog(std::string_view line) {
  TextFile log;
  if (!OpenLog(log))
    return;
  // The sysop at the board's own keyboard is not logged.
  if (!DoorSession.IsSysop || DoorSession.IsRemote) {
    std::string entry(line);
    entry += "\r\n";
    if (FileStatus st = TextAppend(log, entry); st.Failed())
      RunError(st);
  }
  if (FileStatus st = TextClose(log); st.Failed())
    RunError(st);
}
