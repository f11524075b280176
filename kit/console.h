// The console's keys: bytes read from the caller's line a chunk at a time
// (LineRead, kit/line.h) into a buffer of the console's own, and taken
// from there one key at a time. A byte counts as read only when one of these
// takes it, and the end of the input counts only once the buffer is empty:
// then the caller is gone (HangUp). Keys get their DOS meaning here: DEL
// (127) is backspace (8), and a whole cursor or function key sequence (ESC [
// parameters intermediates final, or ESC O final) already waiting as its ESC
// is taken is one key, byte 27. From a UTF-8 caller (CallerLine().Keys) a
// whole UTF-8 sequence is one key, its code page 437 byte.
#pragma once

#include <cstddef>
#include <cstdint>

/// The longest cursor or function key sequence taken as one key, ESC
/// included; a longer one comes byte by byte.
constexpr std::size_t kKeySequenceMax = 32;

/// Empties the buffer and forgets an end of the input, as when the program
/// starts.
void ConsoleReset();

/// A caller who sends nothing for minutes while the door waits for a key is
/// gone: " - No key for 10 minutes: call ended" goes to the sysop log and the
/// door ends as at a hang-up (HangUp). 0: never.
void ConsoleIdleLimit(int minutes);

/// Takes one key if one is ready, without waiting.
bool ConsolePoll(std::uint8_t &b);
/// The next key; when none has been read yet, waits in the kernel until one
/// arrives, what is gathered sent first (LineRead).
std::uint8_t ConsoleWait();
/// True when a key has been read and not yet taken; reads nothing, so a
/// typist costs one read per key.
bool ConsoleReady();

/// Asks the caller's ANSI terminal whether it takes UTF-8: a two-byte UTF-8
/// character at the start of the line, then a cursor position report, which
/// tells whether the terminal advanced one cell (UTF-8) or two (code page
/// 437); the two cells are blanked again. Waits for the answer up to wait_ms
/// milliseconds; keys typed meanwhile stay for the door, the answer never
/// reaches it (nor does one that comes later). False without an answer.
bool AskTerminalForUtf8(int wait_ms);

/// Bytes read and not yet taken.
std::size_t ConsoleHeld();

/// Watches the caller's line while the door waits for something else (a
/// record's lock): what the caller sent meanwhile is kept for the keys that
/// follow, and a line that has ended with nothing left to take is the
/// caller gone (HangUp).
void ConsoleWatch();
