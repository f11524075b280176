// The door's start-up, its configuration and the order of its screens.
#pragma once

#include <string>

#include "base/config_rec.h"
#include "base/shortstr.h"

extern ConfigRec Config;        // loaded once from BRAVIK.QNC
extern ShortStr<10> TodayStr;   // today's date, MM/DD/YYYY

// A file in the configured GFILES directory: the directory, a backslash and
// the name, spelled as given.
std::string GFilesFile(const char *name);

void DoorStartup();
void DoorMainSequence();
