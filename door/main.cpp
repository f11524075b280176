#include "door/sequence.h"
#include "door/startup.h"
#include "kit/init.h"
#include "kit/platform.h"

int main(int argc, char **argv) {
  PlatformStart(argc, argv);
  DoorInit();
  DoorStartup();
  DoorMainSequence();
  Terminate(0);
}
