// What every screen of the door shares: the configuration, today's date and
// the files of the GFILES directory.
#pragma once

#include <string>

#include "base/config_rec.h"
#include "base/shortstr.h"

extern ConfigRec Config;      // loaded once from BRAVIK.QNC
extern ShortStr<10> TodayStr; // today's date, MM/DD/YYYY

/// Empties Config and TodayStr, as when the program starts.
void DoorStateReset();

/// A file in the configured GFILES directory: the directory, a backslash and
/// the name, spelled as given.
std::string GFilesFile(const char *name);
