// bravinst --check: a node's set-up looked at the way the door will use it,
// as the board's user, without writing anything.
#pragma once

#include <string>

/// Reads dir's BRAVIK.QNC as the door would and writes one line for each
/// check to standard output, then a verdict. 0 when a call would work, 1
/// when not. Paths are mapped as the door maps them. A dropfile that is not
/// empty is read in place of the configuration's CHAIN.TXT, as the door's
/// --dropfile reads it.
/// Run as root, the check becomes the board's user first: user when given,
/// else the owner of dir (root stays root where dir is root's); a user who
/// is not root may name only himself. 2, with the reason written, when that
/// fails.
int RunCheck(const std::string &dir, const std::string &user, const std::string &dropfile = {});
