// One line of text from the caller, with echo, backspace and word wrap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/shortstr.h"

/// The most echo the editor holds back while more keys are waiting.
constexpr std::size_t kEchoHeldMax = 4096;

/// Reads one line into line, which may already hold its start (echoed
/// first); backspace takes back the last character, Enter ends the line.
/// A line that grows past maxlen characters ends there too: the word after
/// its last space (or, without a space, its last character) is taken off
/// the line and off the screen and returned in carry, to start the next line
/// with. carry is empty when the line ended with Enter.
void LineInput(Str255 &line, std::uint8_t maxlen, Str255 &carry);
