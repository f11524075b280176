// The clock of the call: the time of day and the caller's time left.
#pragma once

/// Seconds since midnight, with hundredths: from 0 to just under 86400.
double ClockSeconds();
/// The caller's seconds left now; negative once the time is used up. On the
/// first call after midnight it moves DoorSession.StartClock back one day.
double SecondsLeft();
