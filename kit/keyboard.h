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

extern InputQueueRec InputQueue;
extern ShortStr<80> MacroA; // Ctrl-A
extern ShortStr<80> MacroD; // Ctrl-D
extern ShortStr<80> MacroF; // Ctrl-F

void KeyboardInit();
bool QueueEmpty(const InputQueueRec &q);
void QueuePut(InputQueueRec &q, std::uint8_t b);
std::uint8_t QueueGet(InputQueueRec &q);
void QueueString(std::string_view s);
bool PollKeyboard();
bool NoKeyWaiting();
bool KeyWaiting();
std::uint8_t GetKey();
void GetKeyTo(std::uint8_t &c);
void AskChoice(std::uint8_t &c, std::string_view allowed);
void PauseKey();
