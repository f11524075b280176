// The console's own input buffer: bytes read from the caller's line a chunk
// at a time and taken from here one key at a time (kit/platform.h,
// ConsolePoll, ConsoleWait, ConsoleReady).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kConsoleBufSize = 4096;
// The longest cursor or function key sequence taken as one key, ESC
// included; a longer one comes byte by byte.
constexpr std::size_t kKeySequenceMax = 32;

struct ConsoleInRec {
  std::uint8_t Buf[kConsoleBufSize]; // bytes read, not yet taken
  std::size_t Pos;                   // the next byte to take
  std::size_t Len;                   // end of the bytes read
  bool Ended;                        // a read found the end of the input
};

extern ConsoleInRec ConsoleIn;

// Bytes read from the console and not yet taken.
std::size_t ConsoleHeld();

/// Watches the caller's line while the door waits for something else (a
/// record's lock): what the caller sent meanwhile is kept for the keys that
/// follow, and a line that has ended with nothing left to take is the
/// caller gone (HangUp).
void ConsoleWatch();
