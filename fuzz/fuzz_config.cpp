// The configuration record BRAVIK.QNC as the fuzzer makes it: the record's
// decoder and encoder, and the door's start-up reading it from the board.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/config_rec.h"
#include "door/startup.h"
#include "door/state.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/record_support.h"
#include "kit/init.h"
#include "kit/session.h"
#include "tests/fake_platform.h"

namespace {

// The record as the encoder writes it back: every byte past a text's length
// is 0.
ConfigBytes Canonical(const std::uint8_t *p) {
  ConfigBytes b;
  std::memcpy(b.data(), p, kConfigRecSize);
  for (std::size_t ofs : {kConfigGFilesOfs, kConfigDataOfs, kConfigBbsOfs})
    std::memset(b.data() + ofs + 1 + b[ofs], 0, 255 - b[ofs]);
  return b;
}

bool SameConfig(const ConfigRec &a, const ConfigRec &b) {
  return a.GFilesPath.View() == b.GFilesPath.View() && a.DataPath.View() == b.DataPath.View() &&
         a.BbsPath.View() == b.BbsPath.View() && a.Reserved == b.Reserved &&
         a.SysopLevel == b.SysopLevel && a.CoSysopLevel == b.CoSysopLevel;
}

// A caller's drop file the start-up finds when the record's BBS path leads
// to the sandbox (".", for one).
void MakeBoard() {
  static bool made = false;
  if (made)
    return;
  const char *lines[29] = {
      "12",         "Jo Smith",  "Joanne Smith", "KA1ABC", "30",        "F",     "0.00",
      "12/20/2026", "80",        "25",           "10",     "0",         "0",     "1",
      "1",          "3600.00",   "gfiles/",      "/data/", "TODAY.LOG", "38400", "0",
      "Test Board", "The Sysop", "0.00",         "0.00",   "5",         "1",     "10",
      "2"};
  std::string chain;
  for (const char *l : lines)
    chain += std::string(l) + "\r\n";
  WriteFile(Sandbox() + "/CHAIN.TXT", chain);
  InSandboxDir([] {
    std::string gfiles = Sandbox() + "/gfiles";
    if (!FileExists(gfiles) && mkdir(gfiles.c_str(), 0755) != 0)
      FuzzFail("mkdir gfiles", __FILE__, __LINE__);
  });
  WriteFile(Sandbox() + "/gfiles/TODAY.LOG", "");
  made = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size >= kConfigRecSize) {
    ConfigRec c = DecodeConfig(data);
    FUZZ_CHECK(c.GFilesPath.Size() <= 255 && c.DataPath.Size() <= 255 && c.BbsPath.Size() <= 255);
    FUZZ_CHECK(c.GFilesPath.View() ==
               std::string_view(reinterpret_cast<const char *>(data) + 1, data[0]));
    ConfigBytes again = EncodeConfig(c);
    FUZZ_CHECK(again == Canonical(data));
    FUZZ_CHECK(SameConfig(DecodeConfig(again.data()), c));
  }

  MakeBoard();
  WriteFile(Sandbox() + "/BRAVIK.QNC",
            std::string_view(reinterpret_cast<const char *>(data), size));
  FakeReset();
  Fake.Args = {"bravik", Sandbox()};
  DoorInit();
  const ScreenEnd end = RunScreen([] { InSandboxDir([] { DoorStartup(); }); });
  CheckEnd(end, "the start-up", kMayExit);
  if (end.Exited()) {
    FUZZ_CHECK(end.Code == 0);
    if (size < kConfigRecSize)
      FUZZ_CHECK(Fake.Output == "Error #2: I cannot find BRAVIK.QNC\r\n"
                                "To Test Locally, type in BRAVIK C:\\{Path of BBS} \r\n");
    else
      FUZZ_CHECK(Fake.Output == "Parameter file not found.\r\n");
  } else {
    // Only a whole record gets this far, and its BBS path found the board.
    FUZZ_CHECK(size >= kConfigRecSize);
    FUZZ_CHECK(SameConfig(Config, DecodeConfig(data)));
    FUZZ_CHECK(Fake.Output == "\r\n");
    FUZZ_CHECK(DoorSession.UserAlias == "Jo Smith");
    FUZZ_CHECK(DoorSession.SysopLogPath == "gfiles/TODAY.LOG");
  }
  return 0;
}
