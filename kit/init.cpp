#include "kit/init.h"

#include <string>

#include "kit/clock.h"
#include "kit/keyboard.h"
#include "kit/platform.h"
#include "kit/session.h"

void DoorInit() {
  std::string bbs = GetEnv("BBS");
  DoorSession.NotWwiv = bbs.compare(0, 4, "WWIV") != 0;
  DoorSession.StartClock = ClockSeconds();
  KeyboardInit();
}
