#include <exception>

#include "base/system_log.h"
#include "base/terminate.h"
#include "door/sequence.h"
#include "door/startup.h"
#include "kit/init.h"
#include "kit/platform.h"

int main(int argc, char **argv) {
  std::set_terminate(TerminateQuietly);
  SystemLogOpen("bravik");
  PlatformStart(argc, argv);
  DoorInit();
  DoorStartup();
  DoorMainSequence();
  Terminate(0);
}
