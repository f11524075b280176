// What the unit tests of the kit and the door use besides the fake platform:
// the shared test support, and a run of the whole door against the fake.
#pragma once

#include "support/board.h"
#include "support/bytes.h"
#include "support/records.h"
#include "support/temp_dir.h"
#include "tests/fake_platform.h"

// Runs the door's start-up and main sequence with the fake platform; returns
// the exit code (0 for a hang-up).
int RunDoor();
