#include "kit/console.h"

#include <cstring>

#include "kit/platform.h"

namespace {

constexpr std::size_t kConsoleBufSize = 4096;

struct ConsoleInRec {
  std::uint8_t Buf[kConsoleBufSize]; // bytes read, not yet taken
  std::size_t Pos;                   // the next byte to take
  std::size_t Len;                   // end of the bytes read
  bool Ended;                        // a read found the end of the input
};

ConsoleInRec ConsoleIn;

} // namespace

void ConsoleReset() { ConsoleIn = ConsoleInRec{}; }

std::size_t ConsoleHeld() { return ConsoleIn.Len - ConsoleIn.Pos; }

namespace {

// Reads the next chunk into the empty buffer. The end of the input, found now
// or noted by an earlier read, is the caller gone.
bool Fill(bool wait) {
  if (ConsoleIn.Ended)
    HangUp();
  long n = ConsoleRead(ConsoleIn.Buf, kConsoleBufSize, wait);
  if (n == kConsoleEnd)
    HangUp();
  ConsoleIn.Pos = 0;
  ConsoleIn.Len = n > 0 ? static_cast<std::size_t>(n) : 0;
  return n > 0;
}

// Adds what is waiting at the console behind the bytes held, without waiting;
// the bytes held move to the start of the buffer first. An end of the input
// found here is noted for when the buffer is empty.
bool TopUp() {
  if (ConsoleIn.Ended)
    return false;
  std::size_t held = ConsoleHeld();
  std::memmove(ConsoleIn.Buf, ConsoleIn.Buf + ConsoleIn.Pos, held);
  ConsoleIn.Pos = 0;
  ConsoleIn.Len = held;
  long n = ConsoleRead(ConsoleIn.Buf + held, kConsoleBufSize - held, false);
  if (n == kConsoleEnd) {
    ConsoleIn.Ended = true;
    return false;
  }
  ConsoleIn.Len += static_cast<std::size_t>(n);
  return n > 0;
}

// The byte at offset i after the ESC just taken, read up when it is not held
// yet but already waiting; -1 when it has not arrived.
int SequenceByte(std::size_t i) {
  while (ConsoleIn.Pos + i >= ConsoleIn.Len)
    if (!TopUp())
      return -1;
  return ConsoleIn.Buf[ConsoleIn.Pos + i];
}

// The length, after its ESC, of the whole key sequence that waits at the
// console; 0 when what follows the ESC is none, or not all of one yet.
std::size_t WholeSequence() {
  int b = SequenceByte(0);
  if (b == 'O') {
    int f = SequenceByte(1);
    return f >= 0x40 && f <= 0x7E ? 2 : 0;
  }
  if (b != '[')
    return 0;
  // The byte at i after the ESC is the sequence's (i + 2)th.
  std::size_t i = 1;
  int c = SequenceByte(i);
  while (c >= 0x30 && c <= 0x3F && i + 2 < kKeySequenceMax)
    c = SequenceByte(++i);
  while (c >= 0x20 && c <= 0x2F && i + 2 < kKeySequenceMax)
    c = SequenceByte(++i);
  if (c < 0x40 || c > 0x7E)
    return 0;
  return i + 1;
}

bool Take(std::uint8_t &b, bool wait) {
  if (ConsoleHeld() == 0 && !Fill(wait))
    return false;
  b = ConsoleIn.Buf[ConsoleIn.Pos++];
  if (b == 127)
    b = 8; // the Backspace key of today's terminals
  else if (b == 27)
    ConsoleIn.Pos += WholeSequence(); // a cursor or function key: one Esc
  return true;
}

} // namespace

bool ConsolePoll(std::uint8_t &b) { return Take(b, false); }

std::uint8_t ConsoleWait() {
  std::uint8_t b = 0;
  Take(b, true);
  return b;
}

bool ConsoleReady() { return ConsoleHeld() > 0; }

void ConsoleWatch() {
  if (ConsoleHeld() < kConsoleBufSize)
    TopUp();
  if (ConsoleIn.Ended && ConsoleHeld() == 0)
    HangUp();
}
