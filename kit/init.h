// The kit's start-up, before the door reads its configuration.
#pragma once

/// Starts the kit once per run: chooses the colour dialect (the board's heart
/// codes when the BBS variable begins with "WWIV", ANSI otherwise), notes the
/// time of day as the start of the call, empties the keyboard queue and sets
/// the macro texts.
void DoorInit();
