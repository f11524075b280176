// The record of the call: who the caller is, how the caller's terminal is
// addressed and what the board told the door. The kit's start-up (kit/init.h)
// and the drop-file readers (kit/chainfile.h, kit/dropfile.h) fill it; the
// line numbers below are CHAIN.TXT's; after that it is only
// read, except for PauseText and the midnight correction of StartClock.
#pragma once

#include <cstdint>

#include "base/shortstr.h"

struct DoorSessionRec {
  ShortStr<80> SysopLogPath; // GFILES directory + today's log name
  ShortStr<80> GFilesDir;    // line 17: the board's GFILES directory
  ShortStr<80> DataDir;      // line 18: the board's DATA directory
  std::int16_t UserNumber;   // line 1
  bool IsRemote;             // line 15: called in, not at the board's keyboard
  bool HasAnsi;              // line 14: the caller's terminal takes ANSI
  bool IsCoSysop;            // line 12
  bool IsSysop;              // line 13
  double StartClock;         // seconds since midnight when the door started
  double SecondsAtStart;     // line 16: seconds the caller had left then
  ShortStr<30> UserAlias;    // line 2
  ShortStr<20> RealName;     // line 3
  ShortStr<6> CallSign;      // line 4
  ShortStr<10> LastOn;       // line 8: date of the last call
  std::uint8_t ScreenWidth;  // line 9
  std::uint8_t ScreenLines;  // line 10
  std::int32_t SecLevel;     // line 11: security level, 254+ is a sysop (CHAIN.TXT: 0-255)
  std::uint8_t UserAge;      // line 5
  std::uint8_t UserSex;      // line 6: first byte of the line
  double Gold;               // line 7
  double LogonTime;          // line 24
  double TimeOn;             // line 25
  std::int16_t UploadK;      // line 26
  std::int16_t Uploads;      // line 27
  std::int16_t DownloadK;    // line 28
  std::int16_t Downloads;    // line 29
  ShortStr<255> SystemName;  // line 22: the board's name
  ShortStr<255> SysopName;   // line 23
  std::uint8_t ComPort;      // line 21
  std::int16_t BaudRate;     // line 20: connect rate, 0 for a local logon
  bool NotWwiv;              // the board does not colour heart codes itself
  ShortStr<255> PauseText;   // the pause prompt's text
  std::int16_t Node;         // the board's node, where the drop file names it (not CHAIN.TXT)
};

/// The one record of the call, for the whole run; all zero at the start.
extern DoorSessionRec DoorSession;

/// Sets DoorSession to zero, as when the program starts.
void SessionReset();
