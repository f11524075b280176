#include "tests/fake_platform.h"

#include <cstdlib>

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
  ForgetPathLookups();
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

namespace {
// What is gathered goes out as one write.
void Send() {
  if (Fake.Gathered == 0)
    return;
  ++Fake.Writes;
  Fake.Gathered = 0;
}
} // namespace

// At the end the real platform lets its locks go before the last write.
void Terminate(int code) {
  Fake.Held = 0;
  Send();
  throw FakeExit{code};
}
void HangUp() {
  Fake.Held = 0;
  Send();
  throw FakeHangUp{};
}
void EnterCritical() { ++Fake.CriticalDepth; }
void LeaveCritical() { --Fake.CriticalDepth; }

void RunError(int code, const char *file, int line) {
  WriteOut(RunErrorLine(code, file, line));
  Terminate(code);
}

void WriteOut(std::string_view bytes) {
  Fake.Output.append(bytes);
  Fake.Gathered += bytes.size();
  if (Fake.Gathered > kOutLimit)
    FlushOut();
}

void FlushOut() {
  if (Fake.Held == 0)
    Send();
}

void HoldOutput(int) { ++Fake.Held; }
// A lock released by the end of the program (Terminate, HangUp) leaves
// nothing to count down.
void ReleaseOutput(int) {
  if (Fake.Held > 0)
    --Fake.Held;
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
  FlushOut();
  if (Fake.KeyPos >= Fake.Keys.size())
    HangUp();
  return NextKey();
}

DateParts GetDate() { return Fake.Date; }
TimeParts GetTime() { return Fake.Time; }
