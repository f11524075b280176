// A sysop log the board left in any state: the door's append cuts a Ctrl-Z the
// last 128 bytes hold, then adds its line, and never loses anything before.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/record_support.h"
#include "kit/init.h"
#include "kit/session.h"
#include "kit/sysoplog.h"
#include "tests/fake_platform.h"

namespace {

// The file as an append leaves it before its line goes on: cut at the first
// Ctrl-Z among the last 128 bytes, whole when they hold none.
std::string Trimmed(const std::string &log) {
  std::size_t from = log.size() > 128 ? log.size() - 128 : 0;
  std::size_t z = log.find('\x1A', from);
  return z == std::string::npos ? log : log.substr(0, z);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string old(reinterpret_cast<const char *>(data), size);
  std::string path = Sandbox() + "/TODAY.LOG";
  WriteFile(path, old);
  FakeReset();
  DoorInit();
  DoorSession.GFilesDir = Sandbox() + "/";
  DoorSession.SysopLogPath = path;
  DoorSession.IsRemote = true;
  const ScreenEnd end = RunScreen([&] {
    SysopLog(" x");
    FUZZ_CHECK(ReadFile(path) == Trimmed(old) + " x\r\n");
    // The sysop at the board's own keyboard is not logged, but the log is
    // still made ready for the board's next line.
    DoorSession.IsSysop = true;
    DoorSession.IsRemote = false;
    SysopLog(" y");
    FUZZ_CHECK(ReadFile(path) == Trimmed(Trimmed(old) + " x\r\n"));
  });
  CheckEnd(end, "the log append", 0);
  FUZZ_CHECK(Fake.Output.empty());
  return 0;
}
