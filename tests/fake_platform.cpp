#include "tests/fake_platform.h"

#include <algorithm>
#include <cstdlib>

#include "base/system_log.h"
#include "door/messages.h"
#include "door/news.h"
#include "door/options.h"
#include "door/state.h"
#include "kit/console.h"
#include "kit/files.h"
#include "kit/keyboard.h"
#include "kit/line.h"
#include "kit/output.h"
#include "kit/session.h"
#include "kit/sysoplog.h"

FakePlatformState Fake;

void FakeReset() {
  Fake = FakePlatformState{};
  SessionReset();
  KeyboardReset();
  ConsoleReset();
  LineReset();
  OutputReset();
  SysopLogReset();
  ForgetPathLookups();
  DoorOptionsReset();
  DoorStateReset();
  MessagesReset();
  NewsReset();
}

std::size_t FakeKeysLeft() { return Fake.Keys.size() - Fake.KeyPos + ConsoleHeld(); }

void PlatformStart(int, char **) {}

std::string ArgStr(int n) {
  if (n < 0 || static_cast<std::size_t>(n) >= Fake.Args.size())
    return {};
  return Fake.Args[static_cast<std::size_t>(n)];
}

int ArgCount() { return static_cast<int>(Fake.Args.size()); }

std::string GetEnv(const char *name) {
  auto it = Fake.Env.find(name);
  return it == Fake.Env.end() ? std::string() : it->second;
}

namespace {
// What is gathered goes out as one write.
std::vector<std::string> g_log_after;

void Send() {
  if (Fake.Gathered != 0) {
    ++Fake.Writes;
    Fake.Gathered = 0;
  }
  for (std::string &line : std::exchange(g_log_after, {}))
    Fake.SystemLog.push_back(std::move(line));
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

void RunError(int code, const char *file, int line) { RunErrorBecause(code, {}, file, line); }

void RunErrorBecause(int code, std::string_view why, const char *file, int line) {
  std::string report = RunErrorLine(code, file, line);
  SystemLogReport(report, why);
  WriteOut(report);
  Terminate(code);
}

void SystemLogReport(std::string_view shown, std::string_view why) {
  SystemLogAfterOutput(ReportLogLine(shown, why));
}

void SystemLogAfterOutput(std::string line) { g_log_after.push_back(std::move(line)); }

void GatherOut(std::string_view bytes) {
  if (!bytes.empty())
    ++Fake.HandOvers;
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

// A read delivers the keys from KeyPos on, up to the next key that has a hook
// (which runs when the read reaches it) and within what has arrived. A read
// that waits sends what is gathered first, as the real one does.
long ConsoleRead(std::uint8_t *buf, std::size_t size, bool wait) {
  if (wait)
    FlushOut();
  if (wait && Fake.SilenceLimitMs > 0 && Fake.KeyPos >= Fake.PollableKeys) {
    auto silence = Fake.SilenceBefore.find(Fake.KeyPos);
    if (silence != Fake.SilenceBefore.end() && silence->second >= Fake.SilenceLimitMs)
      return kConsoleSilent;
  }
  if (Fake.KeyPos >= Fake.Keys.size())
    return wait ? kConsoleEnd : 0; // a console that runs out of keys is a caller who hung up
  std::size_t end = Fake.Keys.size();
  if (Fake.KeyPos < Fake.PollableKeys)
    end = std::min(end, Fake.PollableKeys);
  else if (wait)
    end = Fake.KeyPos + 1;
  else
    return 0;
  auto hook = Fake.BeforeKey.find(Fake.KeyPos);
  if (hook != Fake.BeforeKey.end()) {
    auto run = std::move(hook->second);
    Fake.BeforeKey.erase(hook);
    run();
  }
  auto next = Fake.BeforeKey.upper_bound(Fake.KeyPos);
  if (next != Fake.BeforeKey.end())
    end = std::min(end, next->first);
  end = std::min({end, Fake.KeyPos + size, Fake.KeyPos + std::min(Fake.ChunkMax, size)});
  std::size_t n = end - Fake.KeyPos;
  Fake.Keys.copy(reinterpret_cast<char *>(buf), n, Fake.KeyPos);
  Fake.KeyPos = end;
  ++Fake.Reads;
  return static_cast<long>(n);
}

void ConsoleSilenceLimit(long ms) { Fake.SilenceLimitMs = ms; }

bool ConsoleUseSocket(int fd, std::string &why) {
  if (fd != Fake.OpenSocket) {
    why = "descriptor " + std::to_string(fd) +
          (fd == Fake.ListeningSocket ? " is a listening socket, not a connection"
                                      : " is not a socket");
    return false;
  }
  Fake.CallerSocket = fd;
  return true;
}

bool DescriptorIsSocket(int fd) {
  return fd >= 0 && (fd == Fake.OpenSocket || fd == Fake.ListeningSocket);
}

// The keys that have arrived (PollableKeys) come at once; the rest come
// LateKeyMs into the wait when that is within it. Otherwise the wait runs
// out.
long ConsoleReadWithin(std::uint8_t *buf, std::size_t size, int &ms_left) {
  FlushOut();
  long n = ConsoleRead(buf, size, false);
  if (n == 0 && Fake.LateKeyMs >= 0 && Fake.LateKeyMs <= ms_left &&
      Fake.KeyPos < Fake.Keys.size()) {
    Fake.WaitedMs += Fake.LateKeyMs;
    ms_left -= Fake.LateKeyMs;
    Fake.PollableKeys = Fake.Keys.size();
    return ConsoleRead(buf, size, false);
  }
  if (n == 0) {
    Fake.WaitedMs += ms_left;
    ms_left = 0;
  }
  return n;
}

DateParts GetDate() { return Fake.Date; }
TimeParts GetTime() { return Fake.Time; }
