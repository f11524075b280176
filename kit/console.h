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
  bool AnswerAsked;                  // a cursor position report is asked for, not yet met
};

extern ConsoleInRec ConsoleIn;

// How characters cross the caller's line; the door's files and every rule
// of its keys work on code page 437 bytes whatever it says.
struct ConsoleCharsetRec {
  // Each byte for the caller goes out as the UTF-8 of its code page 437
  // character (WriteOut); controls and escape sequences as they are.
  bool Utf8Out;
  // Each UTF-8 sequence from the caller is one key: the code page 437 byte
  // of its character, or no key where there is none or it is malformed.
  bool Utf8Keys;
};

extern ConsoleCharsetRec ConsoleCharset;

/// Asks the caller's ANSI terminal whether it takes UTF-8: a two-byte UTF-8
/// character at the start of the line, then a cursor position report, which
/// tells whether the terminal advanced one cell (UTF-8) or two (code page
/// 437); the two cells are blanked again. Waits for the answer up to wait_ms
/// milliseconds; keys typed meanwhile stay for the door, the answer never
/// reaches it (nor does one that comes later). False without an answer.
bool AskTerminalForUtf8(int wait_ms);

// Bytes read from the console and not yet taken.
std::size_t ConsoleHeld();

/// Watches the caller's line while the door waits for something else (a
/// record's lock): what the caller sent meanwhile is kept for the keys that
/// follow, and a line that has ended with nothing left to take is the
/// caller gone (HangUp).
void ConsoleWatch();
