// bravinst --check: a node's set-up looked at the way the door will use it,
// as the user who runs the check, without writing anything.
#pragma once

#include <string>

/// Reads dir's BRAVIK.QNC as the door would and writes one line for each
/// check to standard output, then a verdict. 0 when a call would work, 1
/// when not. Paths are mapped as the door maps them. A dropfile that is not
/// empty is read in place of the configuration's CHAIN.TXT, as the door's
/// --dropfile reads it.
int RunCheck(const std::string &dir, const std::string &dropfile = {});
