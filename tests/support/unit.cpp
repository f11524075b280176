#include "tests/support/unit.h"

#include "door/sequence.h"
#include "door/startup.h"
#include "kit/session.h"

int RunDoor() {
  try {
    DoorInit();
    DoorStartup();
    DoorMainSequence();
    return 0;
  } catch (const FakeExit &e) {
    return e.Code;
  } catch (const FakeHangUp &) {
    return 0;
  }
}
