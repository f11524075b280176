// The keyboard queue, the macro keys, the choice prompt and the pause.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/shortstr.h"

constexpr std::size_t kQueueSize = 1024;

struct InputQueueRec {
  std::uint8_t Buf[kQueueSize]; // ring of queued bytes
  std::uint16_t Head;           // next byte to take
  std::uint16_t Tail;           // where the next byte goes
};

extern InputQueueRec InputQueue; // keys taken from the console, not yet read
extern ShortStr<80> MacroA;      // Ctrl-A
extern ShortStr<80> MacroD;      // Ctrl-D
extern ShortStr<80> MacroF;      // Ctrl-F

/// Empties InputQueue and the three macro keys, as when the program starts.
void KeyboardReset();
/// Empties InputQueue and gives the three macro keys their texts.
void KeyboardInit();
/// True when the queue holds no byte.
bool QueueEmpty(const InputQueueRec &q);
/// Adds the byte at the end of the queue; a full queue (kQueueSize - 1 bytes)
/// drops it and keeps what it holds.
void QueuePut(InputQueueRec &q, std::uint8_t b);
/// Takes the oldest byte; only for a queue that is not empty.
std::uint8_t QueueGet(InputQueueRec &q);
/// Adds the bytes of the text to InputQueue, as if they had been typed.
void QueueString(std::string_view s);
/// True when a key waits for GetKey, in InputQueue or already read from the
/// console. Nothing is read and nothing moves into the queue, so the keys
/// come out in the same order however they arrived.
bool KeyPending();
/// The next key: from InputQueue, else waited for at the console. A macro
/// key is never returned: its text is queued in its place and read from
/// there.
std::uint8_t GetKey();
/// Waits for one of the allowed keys, a lower-case letter counting as its
/// capital, ignoring every other key; echoes the key (in capitals) with
/// CR LF and returns it.
std::uint8_t AskChoice(std::string_view allowed);
/// Shows DoorSession.PauseText at column 36 of row 24, waits for any key and
/// rubs the prompt out again.
void PauseKey();
