#include "kit/clock.h"

#include "kit/platform.h"
#include "kit/session.h"

double ClockSeconds() {
  TimeParts t = GetTime();
  double s = t.Hour * 3600 + t.Minute * 60;
  s += t.Second;
  s += t.Hundredths / 100.0;
  return s;
}

double SecondsLeft() {
  if (ClockSeconds() < DoorSession.StartClock)
    DoorSession.StartClock -= 86400; // the clock has passed midnight
  return DoorSession.SecondsAtStart - (ClockSeconds() - DoorSession.StartClock);
}
