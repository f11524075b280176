#include "support/call.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <sstream>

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

std::string MessagesScreen(const std::vector<std::string> &lines) {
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

std::vector<Step> Then(std::vector<Step> a, const std::vector<Step> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Call::Call(const TempBoard &b, std::vector<std::string> env)
    : Call(DoorOptions(kDoorBin, b, std::move(env))) {}

Call::Call(const ProgramOptions &opts) : s_(std::make_unique<PtySession>(opts)) {}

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

::testing::AssertionResult Call::Play(const std::vector<Step> &steps) {
  for (const Step &st : steps) {
    if (!st.Wait.empty()) {
      ::testing::AssertionResult r = SkipPast(st.Wait);
      if (!r)
        return r;
    }
    if (!st.Send.empty() && !Key(st.Send))
      return ::testing::AssertionFailure() << "cannot type " << Escape(st.Send) << "\ntranscript:\n"
                                           << s_->Transcript();
  }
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

std::string FramedIssue(const std::string &date, const std::vector<std::string> &lines) {
  std::string out = kYellow + "\r\n" + Rule(2) + "[" + kLightCyan + "News Letter" + kYellow + "]" +
                    Rule(64) + "\r\n";
  out += kWhite + "Date: " + date + "\r\n";
  out += kYellow + Rule(16) + "\r\n" + "\r\n";
  out += kWhite;
  for (const std::string &l : lines)
    out += l + "\r\n";
  out += "\r\n" + kYellow + Rule(79) + "\r\n";
  out += kLightGreen + "[-End of news-]\r\n" + PausePrompt();
  return out;
}
