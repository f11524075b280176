#include "door/startup.h"
#include "kit/platform.h"
#include "kit/session.h"

int main(int argc, char **argv) {
  PlatformStart(argc, argv);
  DoorInit();
  DoorStartup();
  DoorMainSequence();
  Terminate(0);
}
