#include "door/sequence.h"

#include "door/messages.h"
#include "door/news.h"
#include "door/options.h"
#include "door/sysop.h"
#include "door/welcome.h"
#include "kit/session.h"

void DoorMainSequence() {
  WelcomeScreen();
  MessagesForNextUsers();
  if (DoorSession.SecLevel >= DoorOptions.SysopModeLevel)
    SysopMode();
  ShowNews();
}
