// The drop files of the other boards as the fuzzer makes them: the first
// byte picks DOOR.SYS, DOOR32.SYS or DORINFO1.DEF, the rest is the file. The
// door's reader either fills the call record or stops with a clear report.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/record_support.h"
#include "kit/dropfile.h"
#include "kit/init.h"
#include "kit/session.h"
#include "tests/fake_platform.h"

namespace {

// A text read from one line of the file: it never holds a line end or the
// Ctrl-Z that ends the file, and never more than its field's capacity.
template <std::size_t N> void CheckText(const ShortStr<N> &s) {
  FUZZ_CHECK(s.Len <= N);
  for (char c : s.View())
    FUZZ_CHECK(c != '\r' && c != '\n' && c != '\x1A');
}

const char *const kNames[] = {"DOOR.SYS", "door32.sys", "DORINFO1.DEF"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string path = Sandbox() + "/" + kNames[data[0] % 3];
  WriteFile(path, std::string_view(reinterpret_cast<const char *>(data + 1), size - 1));
  FakeReset();
  DoorInit();
  const ScreenEnd end = RunScreen([&] { InSandboxDir([&] { ReadDropFile(path); }); });
  CheckEnd(end, "the drop-file reader", kMayExit);
  if (end.Exited()) {
    // A number the reader cannot take, or a DOOR32.SYS that names a socket
    // the door does not have: each with its report and nothing else.
    if (end.Code == 106)
      FUZZ_CHECK(IsRunErrorReport(Fake.Output, 106));
    else
      FUZZ_CHECK(end.Code == 0 && Fake.Output == "Parameter file not found.\r\n");
  } else {
    const DoorSessionRec &s = DoorSession;
    FUZZ_CHECK(Fake.Output.empty());
    CheckText(s.UserAlias);
    CheckText(s.RealName);
    CheckText(s.LastOn);
    CheckText(s.SystemName);
    CheckText(s.SysopName);
    FUZZ_CHECK(s.SysopLogPath.Empty()); // these formats name no log
  }
  return 0;
}
