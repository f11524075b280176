#include "door/sequence.h"

#include "door/messages.h"
#include "door/news.h"
#include "door/options.h"
#include "door/sysop.h"
#include "door/welcome.h"
#include "kit/keyboard.h"
#include "kit/session.h"

void DoorMainSequence() {
  WelcomeScreen();
  MessagesForNextUsers();
  if (OpensSysopMode(DoorOptions, DoorSession.SecLevel))
    SysopMode();
  ShowNews();
  // For a board that paints its menu over the door's last line at once and
  // has no pause of its own: the caller reads the bulletin first.
  if (DoorOptions.PauseAtEnd)
    PauseKey();
}
