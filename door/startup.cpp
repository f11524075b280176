#include "door/startup.h"

#include <string>
#include <vector>

#include "base/system_log.h"
#include "door/options.h"
#include "door/state.h"
#include "kit/chainfile.h"
#include "kit/dropfile.h"
#include "kit/format.h"
#include "kit/platform.h"
#include "kit/session.h"
#include "kit/sysoplog.h"

namespace {

// The caller is shown the message and the door ends; the sysop finds it in the
// system log with the path and the reason (logged first: the caller's line may
// be what fails next).
[[noreturn]] void StartupFailure(std::string_view shown, std::string_view why) {
  SystemLogReport(shown, why);
  WriteOut(shown);
  Terminate(0);
}

} // namespace

void DoorStartup() {
  std::vector<std::string> args;
  for (int n = 1; n < ArgCount(); ++n)
    args.push_back(ArgStr(n));
  // A command line the door cannot read is taken as it always was: argument
  // 1 is the board directory.
  if (ParseResult r = ParseDoorOptions(args, DoorOptions); r.Failed()) {
    SystemLog("options refused: " + r.Why() + "; argument 1 is taken as the board directory");
    DoorOptions = DoorOptionsRec{};
    DoorOptions.BoardDir = ArgStr(1);
  }
  const std::string &dir = DoorOptions.BoardDir;
  if (dir.empty()) {
    WriteOut("Usage:   BRAVIK  [Path of BBS: C:\\BBS] \r\n"
             "Please note the config file is located in your main BBS dir.\r\n"
             "\r\n");
    Terminate(0);
  }
  const std::string file = dir + "\\BRAVIK.QNC";
  RecFile f;
  if (FileStatus st = RecOpenReadOnly(f, file, kConfigRecSize); st.Failed())
    StartupFailure("Error: Cannot Find BRAVIK.QNC\r\n", FailureText(HostPath(file), st));
  ConfigBytes bytes{};
  if (FileStatus st = RecRead(f, bytes.data()); st.Failed()) {
    std::string why = st.IsPastEnd()
                          ? HostPath(file) + ": shorter than the " +
                                std::to_string(kConfigRecSize) + " bytes of a configuration"
                          : FailureText(HostPath(file), st);
    StartupFailure("Error #2: I cannot find BRAVIK.QNC\r\n"
                   "To Test Locally, type in BRAVIK C:\\{Path of BBS} \r\n",
                   why);
  }
  if (FileStatus st = RecClose(f); st.Failed())
    RunError(st);
  Config = DecodeConfig(bytes.data());
  TodayStr = DateString();
  if (DoorOptions.DropFile.empty())
    ReadChainFile(Config.BbsPath.Str() + "\\CHAIN.TXT");
  else
    ReadDropFile(DoorOptions.DropFile);
  // What the sysop names on the command line stands over the drop file's.
  if (DoorOptions.BoardName)
    DoorSession.SystemName = *DoorOptions.BoardName;
  if (DoorOptions.SysopName)
    DoorSession.SysopName = *DoorOptions.SysopName;
  if (DoorOptions.LogPath)
    SysopLogBindPath(*DoorOptions.LogPath);
  DoorSession.PauseText = "[Press Any Key]";
  WriteOut("\r\n");
}
