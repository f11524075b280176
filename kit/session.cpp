/*
 * Gives storage to the call record that the header declares extern.
 */
#include "kit/session.h"

DoorSessionRec DoorSession;
