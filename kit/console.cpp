#include "kit/console.h"

#include <cstring>
#include <string>

#include "base/cp437.h"
#include "kit/line.h"
#include "kit/platform.h"
#include "kit/sysoplog.h"

namespace {

constexpr std::size_t kConsoleBufSize = 4096;

// How long the rest of a cursor key may take after its ESC: a network may
// cut it between two segments; a lone ESC is taken when this has passed.
constexpr int kKeyRestMs = 50;

struct ConsoleInRec {
  std::uint8_t Buf[kConsoleBufSize]; // bytes read, not yet taken
  std::size_t Pos;                   // the next byte to take
  std::size_t Len;                   // end of the bytes read
  bool Ended;                        // a read found the end of the input
  bool AnswerAsked;                  // a cursor position report is asked for, not yet met
  int IdleMinutes;                   // the idle limit, for the log line
};

ConsoleInRec ConsoleIn;

} // namespace

void ConsoleReset() { ConsoleIn = ConsoleInRec{}; }

void ConsoleIdleLimit(int minutes) {
  ConsoleIn.IdleMinutes = minutes;
  ConsoleSilenceLimit(minutes * 60000L);
}

std::size_t ConsoleHeld() { return ConsoleIn.Len - ConsoleIn.Pos; }

namespace {

// The caller has sent nothing for the idle limit: gone, as at a hang-up.
[[noreturn]] void CallerIdle() {
  const int n = ConsoleIn.IdleMinutes;
  SysopLog(" - No key for " + std::to_string(n) + (n == 1 ? " minute" : " minutes") +
           ": call ended");
  HangUp();
}

// Reads the next chunk into the empty buffer. The end of the input, found now
// or noted by an earlier read, is the caller gone.
bool Fill(bool wait) {
  if (ConsoleIn.Ended)
    HangUp();
  long n = LineRead(ConsoleIn.Buf, kConsoleBufSize, wait);
  if (n == kConsoleSilent)
    CallerIdle();
  if (n == kConsoleEnd)
    HangUp();
  ConsoleIn.Pos = 0;
  ConsoleIn.Len = n > 0 ? static_cast<std::size_t>(n) : 0;
  return n > 0;
}

// Moves the bytes held to the start of the buffer, so that more fit behind.
void Compact() {
  std::size_t held = ConsoleHeld();
  std::memmove(ConsoleIn.Buf, ConsoleIn.Buf + ConsoleIn.Pos, held);
  ConsoleIn.Pos = 0;
  ConsoleIn.Len = held;
}

// Reads behind the bytes held: what is waiting, with wait at least one byte,
// and with ms_left at most what comes within those milliseconds (counted
// down by the time waited). How many bytes came; -1 when no more can be read
// (the end of the input, found now or before and noted for when the buffer
// is empty, or a full buffer).
long ReadBehind(bool wait, int *ms_left = nullptr) {
  if (ConsoleIn.Ended)
    return -1;
  Compact();
  if (ConsoleIn.Len == kConsoleBufSize)
    return -1;
  std::uint8_t *to = ConsoleIn.Buf + ConsoleIn.Len;
  const std::size_t room = kConsoleBufSize - ConsoleIn.Len;
  long n = ms_left != nullptr ? LineReadWithin(to, room, *ms_left) : LineRead(to, room, wait);
  if (n == kConsoleSilent)
    CallerIdle();
  if (n == kConsoleEnd) {
    ConsoleIn.Ended = true;
    return -1;
  }
  ConsoleIn.Len += static_cast<std::size_t>(n);
  return n;
}

// Adds what is waiting at the console behind the bytes held; with wait, waits
// for at least one byte. True when a byte came.
bool TopUp(bool wait = false) { return ReadBehind(wait) > 0; }

// As TopUp, but waits at most ms_left milliseconds for a byte, counted down
// by the time waited.
bool TopUpWithin(int &ms_left) { return ms_left > 0 && ReadBehind(true, &ms_left) > 0; }

// The byte at offset i after the ESC just taken, read up when it is not held
// yet: what is waiting, else what comes within rest_ms; -1 when it has not
// arrived.
int SequenceByte(std::size_t i, int &rest_ms) {
  while (ConsoleIn.Pos + i >= ConsoleIn.Len)
    if (!TopUp() && !TopUpWithin(rest_ms))
      return -1;
  return ConsoleIn.Buf[ConsoleIn.Pos + i];
}

// The length, after its ESC, of the whole key sequence at the console; 0
// when what follows the ESC is none, or not all of one within kKeyRestMs.
std::size_t WholeSequence() {
  int rest_ms = kKeyRestMs;
  int b = SequenceByte(0, rest_ms);
  if (b == 'O') {
    int f = SequenceByte(1, rest_ms);
    return f >= 0x40 && f <= 0x7E ? 2 : 0;
  }
  if (b != '[')
    return 0;
  // The byte at i after the ESC is the sequence's (i + 2)th.
  std::size_t i = 1;
  int c = SequenceByte(i, rest_ms);
  while (c >= 0x30 && c <= 0x3F && i + 2 < kKeySequenceMax)
    c = SequenceByte(++i, rest_ms);
  while (c >= 0x20 && c <= 0x2F && i + 2 < kKeySequenceMax)
    c = SequenceByte(++i, rest_ms);
  if (c < 0x40 || c > 0x7E)
    return 0;
  return i + 1;
}

// The column of a cursor position report, ESC [ row ; column R, whose len
// bytes after the ESC begin at p; -1 when they are none.
int ReportColumn(const std::uint8_t *p, std::size_t len) {
  if (len < 5 || p[0] != '[' || p[len - 1] != 'R')
    return -1;
  std::size_t semi = 0;
  int col = 0;
  for (std::size_t i = 1; i + 1 < len; ++i) {
    if (p[i] == ';' && semi == 0)
      semi = i;
    else if (p[i] < '0' || p[i] > '9')
      return -1;
    else if (semi != 0 && col < 10000)
      col = col * 10 + (p[i] - '0');
  }
  return semi > 1 && semi + 2 < len ? col : -1;
}

// Makes the byte at offset i from the next to take held: without wait only
// when it is already waiting, with wait until it comes; false when it does
// not (the end of the input, or nothing waiting).
bool Held(std::size_t i, bool wait) {
  while (ConsoleIn.Pos + i >= ConsoleIn.Len)
    if (!TopUp(false) && !(wait && TopUp(true)))
      return false;
  return true;
}

enum class Utf8Key { Key, None, NotYet };

// The character of a UTF-8 caller whose lead byte b was just taken: Key with
// its code page 437 byte in b; None when code page 437 lacks it or the
// sequence is malformed, its bytes up to the one that cannot continue it
// dropped (that one is the next key); NotYet, nothing taken, when without
// wait its rest has not arrived. A terminal sends a character whole, so with
// wait the rest is waited for.
Utf8Key TakeUtf8(std::uint8_t &b, bool wait) {
  --ConsoleIn.Pos; // the lead byte stays held while its rest is read up
  std::uint8_t seq[4] = {b, 0, 0, 0};
  std::size_t len = Utf8SequenceLength(b);
  std::size_t i = 1;
  for (; i < len; ++i) {
    if (!Held(i, wait)) {
      if (!wait && !ConsoleIn.Ended)
        return Utf8Key::NotYet;
      break;
    }
    seq[i] = ConsoleIn.Buf[ConsoleIn.Pos + i];
    if (!Utf8Continues(seq[0], i, seq[i]))
      break;
  }
  ConsoleIn.Pos += i;
  if (len == 0 || i < len)
    return Utf8Key::None;
  int cp437 = Cp437FromUnicode(Utf8CodePoint(seq, len));
  if (cp437 < 0)
    return Utf8Key::None;
  b = static_cast<std::uint8_t>(cp437);
  return Utf8Key::Key;
}

// The key of a caller whose keys may be UTF-8 or code page 437 (--keys
// auto), byte b >= 128 just taken: a whole UTF-8 sequence, its rest waited
// for kKeyRestMs at most, is one key, its code page 437 byte in b, or None
// where code page 437 lacks its character; anything else is b itself, a
// code page 437 letter, and what follows it the next keys.
Utf8Key TakeEitherCharset(std::uint8_t &b) {
  const std::size_t len = Utf8SequenceLength(b);
  std::uint8_t seq[4] = {b, 0, 0, 0};
  int rest_ms = kKeyRestMs;
  for (std::size_t i = 1; i < len; ++i) {
    int c = SequenceByte(i - 1, rest_ms);
    if (c < 0 || !Utf8Continues(seq[0], i, static_cast<std::uint8_t>(c)))
      return Utf8Key::Key;
    seq[i] = static_cast<std::uint8_t>(c);
  }
  if (len < 2)
    return Utf8Key::Key;
  ConsoleIn.Pos += len - 1;
  int cp437 = Cp437FromUnicode(Utf8CodePoint(seq, len));
  if (cp437 < 0)
    return Utf8Key::None;
  b = static_cast<std::uint8_t>(cp437);
  return Utf8Key::Key;
}

bool Take(std::uint8_t &b, bool wait) {
  for (;;) {
    if (ConsoleHeld() == 0 && !Fill(wait))
      return false;
    b = ConsoleIn.Buf[ConsoleIn.Pos++];
    if (b == 127) {
      b = 8; // the Backspace key of today's terminals
    } else if (b == 27) {
      std::size_t len = WholeSequence(); // a cursor or function key: one Esc
      if (ConsoleIn.AnswerAsked && ReportColumn(ConsoleIn.Buf + ConsoleIn.Pos, len) >= 0) {
        // The terminal's late answer to the question of its character set.
        ConsoleIn.AnswerAsked = false;
        ConsoleIn.Pos += len;
        continue;
      }
      ConsoleIn.Pos += len;
    } else if (b >= 0x80 && CallerLine().Keys != KeyCharset::Cp437) {
      Utf8Key k = CallerLine().Keys == KeyCharset::Auto ? TakeEitherCharset(b) : TakeUtf8(b, wait);
      if (k == Utf8Key::NotYet)
        return false;
      if (k == Utf8Key::None)
        continue;
    }
    return true;
  }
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

bool AskTerminalForUtf8(int wait_ms) {
  // U+00E9 in UTF-8; as code page 437 bytes, two characters. Neither byte is
  // a C1 control that a terminal could take for the start of a sequence.
  WriteOut("\r\xC3\xA9\x1b[6n");
  ConsoleIn.AnswerAsked = true;
  int col = -1;
  int left = wait_ms;
  for (;;) {
    // The answer, wherever it stands among the keys typed ahead; only what
    // is held is looked at.
    for (std::size_t at = ConsoleIn.Pos; at < ConsoleIn.Len && col < 0; ++at) {
      if (ConsoleIn.Buf[at] != 27)
        continue;
      std::size_t end = at + 1;
      while (
          end < ConsoleIn.Len && end - at < kKeySequenceMax &&
          (ConsoleIn.Buf[end] == '[' || (ConsoleIn.Buf[end] >= 0x30 && ConsoleIn.Buf[end] <= 0x3F)))
        ++end;
      if (end == ConsoleIn.Len)
        continue;
      col = ReportColumn(ConsoleIn.Buf + at + 1, end + 1 - (at + 1));
      if (col >= 0) {
        std::memmove(ConsoleIn.Buf + at, ConsoleIn.Buf + end + 1, ConsoleIn.Len - (end + 1));
        ConsoleIn.Len -= end + 1 - at;
        ConsoleIn.AnswerAsked = false;
      }
    }
    if (col >= 0 || left <= 0 || ReadBehind(true, &left) < 0)
      break;
  }
  WriteOut("\r  \r");
  return col == 2;
}
