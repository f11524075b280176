#include "door/state.h"

ConfigRec Config;
ShortStr<10> TodayStr;

void ResetDoorState() {
  Config = ConfigRec{};
  TodayStr = "";
}

std::string GFilesFile(const char *name) { return Config.GFilesPath.Str() + "\\" + name; }
