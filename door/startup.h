// The door's start-up, its configuration and the order of its screens.
#pragma once

#include "door/config_rec.h"
#include "kit/shortstr.h"

extern ConfigRec Config;        // loaded once from BRAVIK.QNC
extern ShortStr<10> TodayStr;   // today's date, MM/DD/YYYY

void DoorStartup();
void DoorMainSequence();
