// The caller's line as the door speaks it. Start-up chooses it once
// (door/startup.cpp): which descriptors carry the call (standard input and
// output, or the board's socket), whether they are a telnet stream, and the
// character set each way. Everything above works on code page 437 bytes;
// this layer turns them into the caller's bytes on the way out (UTF-8,
// IAC doubled) and undoes telnet on every read, and the platform below
// (kit/platform.h) moves the bytes as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// What the caller's keys are made of.
enum class KeyCharset : std::uint8_t {
  Cp437, // each byte is a key
  Utf8,  // each UTF-8 sequence is one key, its code page 437 byte, or none
  Auto,  // a whole UTF-8 sequence is one key as with Utf8; any other byte as Cp437
};

struct CallerLineRec {
  int Socket = -1;      // the board's socket by number; -1: standard input and output
  bool Telnet = false;  // a telnet stream: IAC both ways, CR NUL and CR LF one Enter
  bool Utf8Out = false; // each byte goes out as the UTF-8 of its code page 437 character
  KeyCharset Keys = KeyCharset::Cp437; // how the keys are read
};

/// Makes line the caller's line. False, with why, when its socket names no
/// open socket of this process; nothing changes then.
bool LineOpen(const CallerLineRec &line, std::string &why);
/// The character sets each way, chosen once the line is open (so that the
/// terminal can be asked first); the descriptors and telnet stay.
void LineSetCharset(bool utf8_out, KeyCharset keys);
/// The line as chosen; standard input and output in code page 437 until then.
const CallerLineRec &CallerLine();
/// Forgets the choice, as when the program starts.
void LineReset();

/// Adds code page 437 bytes to what goes to the caller, as the line speaks
/// them: in UTF-8 each byte as its character, controls and escape sequences
/// as they are; on telnet each byte 255 twice.
void WriteOut(std::string_view bytes);

/// The caller's bytes with telnet undone, as ConsoleRead (kit/platform.h)
/// reads them: with wait what is gathered is sent first and the read waits
/// for a byte; a read of nothing but telnet commands brought nothing and is
/// read on. kConsoleEnd at the end of the input.
long LineRead(std::uint8_t *buf, std::size_t size, bool wait);
/// As LineRead with wait, but at most ms_left milliseconds, counted down by
/// the time waited; 0 when nothing came within them.
long LineReadWithin(std::uint8_t *buf, std::size_t size, int &ms_left);
