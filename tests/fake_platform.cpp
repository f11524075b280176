#include "tests/fake_platform.h"

#include <cstdlib>

#include "base/system_log.h"
#include "door/messages.h"
#include "door/news.h"
#include "door/startup.h"
#include "kit/keyboard.h"
#include "kit/output.h"
#include "kit/session.h"

FakePlatformState Fake;

void FakeReset() {
  Fake = FakePlatformState{};
  DoorSession = DoorSessionRec{};
  InputQueue = InputQueueRec{};
  MacroA = "";
  MacroD = "";
  MacroF = "";
  CurFg = 0;
  CurBg = 0;
  Config = ConfigRec{};
  TodayStr = "";
  Message = MessageRec{};
  News = NewsRec{};
}

std::size_t FakeKeysLeft() { return Fake.Keys.size() - Fake.KeyPos; }

void PlatformStart(int, char **) {}

std::string ArgStr(int n) {
  if (n < 0 || static_cast<std::size_t>(n) >= Fake.Args.size())
    return {};
  return Fake.Args[static_cast<std::size_t>(n)];
}

std::string GetEnv(const char *name) {
  auto it = Fake.Env.find(name);
  return it == Fake.Env.end() ? std::string() : it->second;
}

void Terminate(int code) { throw FakeExit{code}; }
void HangUp() { throw FakeHangUp{}; }
void EnterCritical() { ++Fake.CriticalDepth; }
void LeaveCritical() { --Fake.CriticalDepth; }

void RunError(int code, const char *file, int line) { RunErrorBecause(code, {}, file, line); }

void RunErrorBecause(int code, std::string_view why, const char *file, int line) {
  std::string report = RunErrorLine(code, file, line);
  SystemLogReport(report, why);
  WriteOut(report);
  Terminate(code);
}

void SystemLogReport(std::string_view shown, std::string_view why) {
  Fake.SystemLog.push_back(ReportLogLine(shown, why));
}

void WriteOut(std::string_view bytes) {
  if (bytes.empty())
    return;
  Fake.Output.append(bytes);
  ++Fake.Writes;
}

namespace {
std::uint8_t NextKey() {
  auto hook = Fake.BeforeKey.find(Fake.KeyPos);
  if (hook != Fake.BeforeKey.end()) {
    auto run = std::move(hook->second);
    Fake.BeforeKey.erase(hook);
    run();
  }
  return static_cast<std::uint8_t>(Fake.Keys[Fake.KeyPos++]);
}
} // namespace

bool ConsolePoll(std::uint8_t &b) {
  if (Fake.KeyPos >= Fake.Keys.size() || Fake.KeyPos >= Fake.PollableKeys)
    return false;
  b = NextKey();
  return true;
}

// A console that runs out of keys is a caller who hung up, so no test waits.
std::uint8_t ConsoleWait() {
  if (Fake.KeyPos >= Fake.Keys.size())
    HangUp();
  return NextKey();
}

DateParts GetDate() { return Fake.Date; }
TimeParts GetTime() { return Fake.Time; }
