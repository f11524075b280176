#include "e2e_util.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <sstream>

#ifndef BRAVIK_BIN
#error "BRAVIK_BIN must name the door program"
#endif

std::string Goto(int col, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

std::string Rule(int n) { return std::string(static_cast<std::size_t>(n), '\xCD'); }

std::string TodayText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  return buf;
}

std::string PausePrompt() { return Goto(36, 24) + kCode3 + "[Press Any Key]" + kCode0; }

std::string PauseErase() {
  std::string out;
  for (int i = 0; i < 15; ++i)
    out += "\b \b";
  return out;
}

int HmsSeconds(std::string_view t) {
  if (t.size() != 8 || t[2] != ':' || t[5] != ':')
    return -1;
  int parts[3];
  for (int i = 0; i < 3; ++i) {
    char hi = t[3 * i], lo = t[3 * i + 1];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9')
      return -1;
    parts[i] = (hi - '0') * 10 + (lo - '0');
  }
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

bool HasCsi(std::string_view s, std::string_view finals) {
  for (std::size_t at = s.find("\x1b["); at != std::string_view::npos;
       at = s.find("\x1b[", at + 1)) {
    std::size_t i = at + 2;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'))
      ++i;
    if (i < s.size() && finals.find(s[i]) != std::string_view::npos)
      return true;
  }
  return false;
}

bool IsRunErrorLine(std::string_view s, int code) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", code);
  std::string_view h(head);
  if (s.size() != h.size() + 12 || s.substr(0, h.size()) != h || s.substr(s.size() - 3) != ".\r\n")
    return false;
  std::string_view loc = s.substr(h.size(), 9);
  for (std::size_t i = 0; i < loc.size(); ++i) {
    bool hex = std::isxdigit(static_cast<unsigned char>(loc[i])) != 0;
    if (i == 4 ? loc[i] != ':' : !hex)
      return false;
  }
  return true;
}

namespace {

void PutStr(std::string &rec, std::size_t at, std::size_t cap, const std::string &s, char filler,
            int len = -1) {
  std::size_t n = s.size() < cap ? s.size() : cap;
  rec[at] = static_cast<char>(len >= 0 ? len : static_cast<int>(n));
  for (std::size_t i = 0; i < cap; ++i)
    rec[at + 1 + i] = i < n ? s[i] : filler;
}

std::string GetStr(const std::string &rec, std::size_t at, std::size_t cap) {
  if (at >= rec.size())
    return "<missing>";
  std::size_t n = static_cast<unsigned char>(rec[at]);
  if (n > cap)
    return "<length " + std::to_string(n) + ">";
  return rec.substr(at + 1, n);
}

} // namespace

std::string MessageFile(std::uint16_t index, const std::array<std::string, 5> &lines, char filler) {
  std::string rec(1282, '\0');
  rec[0] = static_cast<char>(index & 0xFF);
  rec[1] = static_cast<char>(index >> 8);
  for (std::size_t k = 0; k < 5; ++k)
    PutStr(rec, 2 + 256 * k, 255, lines[k], filler);
  return rec;
}

MessageFields ParseMessage(const std::string &bytes) {
  MessageFields m;
  m.Size = bytes.size();
  if (bytes.size() >= 2)
    m.Index = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
  for (std::size_t k = 0; k < 5; ++k)
    m.Lines[k] = GetStr(bytes, 2 + 256 * k, 255);
  return m;
}

std::string Show(const MessageFields &m) {
  std::ostringstream o;
  o << "size " << m.Size << ", index " << m.Index;
  for (const std::string &l : m.Lines)
    o << ", \"" << Escape(l) << "\"";
  return o.str();
}

std::string NewsFile(const std::string &date, const std::vector<std::string> &lines, char filler,
                     int date_len) {
  std::string rec(3851, '\0');
  PutStr(rec, 0, 10, date, filler, date_len);
  for (std::size_t k = 0; k < 15; ++k)
    PutStr(rec, 11 + 256 * k, 255, k < lines.size() ? lines[k] : "", filler);
  return rec;
}

NewsFields ParseNews(const std::string &bytes) {
  NewsFields n;
  n.Size = bytes.size();
  n.Date = GetStr(bytes, 0, 10);
  for (std::size_t k = 0; k < 15; ++k)
    n.Lines[k] = GetStr(bytes, 11 + 256 * k, 255);
  return n;
}

std::string MessagesScreen(const std::array<std::string, 5> &lines) {
  std::string out =
      Goto(5, 15) + kWhite + "[" + kFgLightRed + "Messages from last users" + kFgWhite + "]";
  out += Goto(5, 16) + kYellow + lines[0] + "\r\n";
  out += Goto(5, 17) + kFgWhite + lines[1] + "\r\n";
  out += Goto(5, 18) + kFgYellow + lines[2] + "\r\n";
  out += Goto(5, 19) + kFgWhite + lines[3] + "\r\n";
  out += Goto(5, 20) + kFgYellow + lines[4] + "\r\n";
  out += kWhite + Goto(1, 22) + "   Write Message For Next Users? " + kLightGreen + "[Y/N]: ";
  return out;
}

void SetUpBoard(const TempBoard &b, const Caller &c, int sysop, int cosysop) {
  b.WriteConfig(sysop, cosysop);
  b.WriteChain(c);
  b.CreateLog();
}

Call::Call(const TempBoard &b, std::vector<std::string> env)
    : Call(DoorOptions(BRAVIK_BIN, b, std::move(env))) {}

Call::Call(const PtyOptions &opts) : s_(std::make_unique<PtySession>(opts)) {}

::testing::AssertionResult Call::Next(std::string_view bytes, std::chrono::milliseconds deadline) {
  bool found = s_->WaitFor(bytes, deadline, pos_);
  const std::string &out = s_->Output();
  if (found && out.compare(pos_, bytes.size(), bytes) == 0) {
    pos_ += bytes.size();
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected next at offset " << pos_ << ":\n  " << Escape(bytes) << "\ngot:\n  "
         << Escape(out.substr(pos_, bytes.size() + 200)) << "\nwhole transcript:\n"
         << s_->Transcript();
}

::testing::AssertionResult Call::SkipPast(std::string_view needle,
                                          std::chrono::milliseconds deadline) {
  if (!s_->WaitFor(needle, deadline, pos_))
    return ::testing::AssertionFailure() << "never came: " << Escape(needle) << "\ntranscript:\n"
                                         << s_->Transcript();
  pos_ = s_->Find(needle, pos_);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Call::SkipWelcome() {
  const std::string heading = Goto(5, 15);
  ::testing::AssertionResult r = SkipPast(heading);
  if (r)
    pos_ -= heading.size();
  return r;
}

int Call::End(std::chrono::milliseconds deadline) {
  int code = s_->WaitExit(deadline);
  if (s_->Output().size() != pos_)
    ADD_FAILURE() << "the door wrote more at its end: " << Escape(Rest());
  return code;
}
