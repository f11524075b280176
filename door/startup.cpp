#include "door/startup.h"

#include <string>

#include "door/state.h"
#include "kit/chainfile.h"
#include "kit/format.h"
#include "kit/platform.h"
#include "kit/session.h"

void DoorStartup() {
  std::string dir = ArgStr(1);
  if (dir.empty()) {
    WriteOut("Usage:   BRAVIK  [Path of BBS: C:\\BBS] \r\n"
             "Please note the config file is located in your main BBS dir.\r\n"
             "\r\n");
    Terminate(0);
  }
  RecFile f;
  if (RecOpenReadOnly(f, dir + "\\BRAVIK.QNC", kConfigRecSize).Failed()) {
    WriteOut("Error: Cannot Find BRAVIK.QNC\r\n");
    Terminate(0);
  }
  ConfigBytes bytes{};
  if (RecRead(f, bytes.data()).Failed()) {
    WriteOut("Error #2: I cannot find BRAVIK.QNC\r\n"
             "To Test Locally, type in BRAVIK C:\\{Path of BBS} \r\n");
    Terminate(0);
  }
  if (FileStatus st = RecClose(f); st.Failed())
    RunError(st);
  Config = DecodeConfig(bytes.data());
  TodayStr = DateString();
  ReadChainFile(Config.BbsPath.Str() + "\\CHAIN.TXT");
  DoorSession.PauseText = "[Press Any Key]";
  WriteOut("\r\n");
}
