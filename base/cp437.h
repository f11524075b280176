// Code page 437, the character set of the door's files and of a DOS caller's
// terminal, and UTF-8, the character set of today's terminals: one table of
// the 256 characters for the door and its installer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The Unicode code point of each code page 437 byte. Bytes 0 to 31 and 127
/// are the controls they are on a terminal line, not the glyphs a PC screen
/// shows for them, so escape sequences, line ends and colour codes stay what
/// they are.
extern const char16_t kCp437Unicode[256];

/// Appends the code page 437 bytes as UTF-8: bytes below 128 as they are,
/// each other byte as the two or three bytes of its character.
void AppendCp437AsUtf8(std::string &out, std::string_view cp437);
std::string Cp437AsUtf8(std::string_view cp437);

/// The code page 437 byte of a code point, -1 when code page 437 has none.
int Cp437FromUnicode(std::uint32_t code_point);

/// How many bytes the UTF-8 sequence that begins with lead has: 1 for ASCII,
/// 2 to 4, 0 for a byte that begins none (a continuation byte, 0xC0, 0xC1,
/// 0xF5 to 0xFF).
std::size_t Utf8SequenceLength(std::uint8_t lead);
/// Whether b may follow the bytes before it in a sequence whose lead is lead
/// at position pos (1 to 3): a continuation byte, and at position 1 within the
/// ranges that rule out overlong forms, surrogates and code points above
/// U+10FFFF.
bool Utf8Continues(std::uint8_t lead, std::size_t pos, std::uint8_t b);
/// The code point of a whole, well-formed sequence (len from
/// Utf8SequenceLength, every byte checked with Utf8Continues).
std::uint32_t Utf8CodePoint(const std::uint8_t *seq, std::size_t len);
