// The door's start-up: the board directory from the command line, the
// configuration, today's date, the drop file and the pause prompt.
#pragma once

#include "door/state.h"
#include "kit/init.h" // DoorInit, which starts the kit before DoorStartup runs

/// Fills Config, TodayStr and DoorSession. Without an argument it shows the
/// usage text, and when the configuration cannot be read it says so; both end
/// the door with exit code 0.
void DoorStartup();
