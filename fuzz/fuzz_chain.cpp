// The board's drop file CHAIN.TXT as the fuzzer makes it: read by the door's
// reader, which either fills the call record or stops with a clear report.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/record_support.h"
#include "kit/chainfile.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string path = Sandbox() + "/CHAIN.TXT";
  WriteFile(path, std::string_view(reinterpret_cast<const char *>(data), size));
  FakeReset();
  DoorInit();
  const ScreenEnd end = RunScreen([&] { InSandboxDir([&] { ReadChainFile(path); }); });
  CheckEnd(end, "the drop-file reader", kMayExit);
  if (end.Exited()) {
    // The file is there, so the only way out is a number the reader cannot
    // take: run-time error 106 with its report and nothing else written.
    FUZZ_CHECK(end.Code == 106);
    FUZZ_CHECK(IsRunErrorReport(Fake.Output, 106));
  } else {
    const DoorSessionRec &s = DoorSession;
    FUZZ_CHECK(Fake.Output.empty());
    CheckText(s.UserAlias);
    CheckText(s.RealName);
    CheckText(s.CallSign);
    CheckText(s.LastOn);
    CheckText(s.GFilesDir);
    CheckText(s.DataDir);
    CheckText(s.SystemName);
    CheckText(s.SysopName);
    CheckText(s.SysopLogPath);
    // The log lives in the GFILES directory: its path starts with it.
    FUZZ_CHECK(s.SysopLogPath.View().substr(0, s.GFilesDir.Size()) == s.GFilesDir.View());
  }
  return 0;
}
