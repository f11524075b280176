#include "kit/session.h"

DoorSessionRec DoorSession;

void ResetSession() { DoorSession = DoorSessionRec{}; }
