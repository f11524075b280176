#include "tests/support/unit.h"

#include <gtest/gtest.h>

#include "door/sequence.h"
#include "door/startup.h"
#include "kit/init.h"

int RunCode(const std::function<void()> &screen) {
  const ScreenEnd end = RunScreen(screen);
  if (end.Threw())
    ADD_FAILURE() << end.Describe();
  return end.Exited() ? end.Code : end.HungUp() ? -2 : -1;
}

int RunDoor() {
  const int code = RunCode([] {
    DoorInit();
    DoorStartup();
    DoorMainSequence();
  });
  return code < 0 ? 0 : code;
}
