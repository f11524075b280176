// What the unit tests of the kit and the door use besides the fake platform:
// the shared test support, and a run of the whole door against the fake.
#pragma once

#include "support/board.h"
#include "support/bytes.h"
#include "support/records.h"
#include "support/temp_dir.h"
#include "tests/fake_platform.h"
#include "tests/run_screen.h"

/// Runs the screen (RunScreen): the exit code of a run that ended the door,
/// -1 when it returned, -2 when the caller hung up. An exception fails the
/// test.
int RunCode(const std::function<void()> &screen);
/// Runs the door's start-up and main sequence with the fake platform; returns
/// the exit code (0 for a hang-up).
int RunDoor();
