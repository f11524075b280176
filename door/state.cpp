#include "door/state.h"

ConfigRec Config;
ShortStr<10> TodayStr;

void DoorStateReset() {
  Config = ConfigRec{};
  TodayStr = "";
}

std::string GFilesFile(const char *name) { return Config.GFilesPath.Str() + "\\" + name; }
