// Built without libedit: answers are read as plain lines, also on a terminal,
// whose own line editing then serves.
#include "installer/lineedit.h"

bool LineEditStart() { return false; }

bool LineEditRead(const std::string &, bool, std::string &) { return false; }

void LineEditEnd() {}
