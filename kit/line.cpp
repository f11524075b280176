/*
 * Keeps the one caller's line and converts between its bytes and those of the door. Output is
 * turned into UTF-8 first and telnet-encoded second, then gathered; input is read from the console
 * and decoded in place, with TelnetIn carrying a half-read command over to the next read.
 */
#include "kit/line.h"

#include "base/cp437.h"
#include "kit/platform.h"
#include "kit/telnet.h"

namespace {

CallerLineRec Line;
TelnetInRec TelnetIn; // where the decoder stands between two reads

// The bytes just read with telnet undone in place: how many are left.
long Decoded(std::uint8_t *buf, long n) {
  // Zero and negative results pass unchanged, since they are signals and not lengths to decode.
  if (n <= 0 || !Line.Telnet)
    return n;
  return static_cast<long>(TelnetDecode(TelnetIn, buf, static_cast<std::size_t>(n)));
}

} // namespace

bool LineOpen(const CallerLineRec &line, std::string &why) {
  if (line.Socket >= 0 && !ConsoleUseSocket(line.Socket, why))
    return false;
  Line = line;
  TelnetIn = TelnetInRec{};
  return true;
}

void LineSetCharset(bool utf8_out, KeyCharset keys) {
  Line.Utf8Out = utf8_out;
  Line.Keys = keys;
}

const CallerLineRec &CallerLine() { return Line; }

void LineReset() {
  Line = CallerLineRec{};
  TelnetIn = TelnetInRec{};
}

void WriteOut(std::string_view bytes) {
  std::string utf8;
  if (Line.Utf8Out) {
    AppendCp437AsUtf8(utf8, bytes);
    // The view now points into utf8, which is declared outside this block so that it lives until
    // the bytes are gathered.
    bytes = utf8;
  }
  if (Line.Telnet && bytes.find(static_cast<char>(kTelnetIac)) != std::string_view::npos)
    GatherOut(TelnetEncode(bytes));
  else
    GatherOut(bytes);
}

long LineRead(std::uint8_t *buf, std::size_t size, bool wait) {
  for (;;) {
    long n = ConsoleRead(buf, size, wait);
    if (n <= 0)
      return n;
    if ((n = Decoded(buf, n)) > 0)
      return n;
  }
}

long LineReadWithin(std::uint8_t *buf, std::size_t size, int &ms_left) {
  for (;;) {
    long n = ConsoleReadWithin(buf, size, ms_left);
    if (n <= 0)
      return n;
    // Once the time is used up, a read that held only telnet commands returns 0 instead of going
    // round again.
    if ((n = Decoded(buf, n)) > 0 || ms_left <= 0)
      return n;
  }
}
