/*
 * Holds the call's record; a reset assigns over it, so its address stays valid.
 */
#include "kit/session.h"

DoorSessionRec DoorSession;

void SessionReset() { DoorSession = DoorSessionRec{}; }
