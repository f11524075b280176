// bravinst --messages and --news: the sysop's hands on the records that the
// door keeps in GFILES, from a shell or a script. Changes go through the
// door's own file layer (the record's lock, the crash-safe replace, the
// owner and mode kept), so callers saving at the same moment lose nothing.
#pragma once

#include "installer/options.h"

/// Runs --messages (list, or --delete N) or --news (show, --kill or
/// --write FILE) as o says. 0 done; 1 a record that could not be replaced
/// (its lock not had in time, a full disk), the old one kept; 2 bad input,
/// told on standard error, nothing written.
int RunRecords(const InstallerOptions &o);
