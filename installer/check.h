// bravinst --check: a node's set-up looked at the way the door will use it,
// as the board's user, without writing anything.
#pragma once

#include <string>

#include "base/door_options.h"

/// Reads dir's BRAVIK.QNC as the door would and writes one line for each
/// check to standard output, then a verdict. 0 when a call would work, 1
/// when not. Paths are mapped as the door maps them. door holds the door's
/// options as the board gives them, each with its meaning in the door: a
/// drop file named there is read in place of the configuration's CHAIN.TXT,
/// a --log in place of the drop file's log, the sysop-mode level is the one
/// reported.
/// Run as root, the check becomes the board's user first: user when given,
/// else the owner of dir (root stays root where dir is root's); a user who
/// is not root may name only himself. 2, with the reason written, when that
/// fails.
int RunCheck(const std::string &dir, const std::string &user, const DoorOptionsRec &door = {});
