// One line of text from the caller, with echo, backspace and word wrap.
#pragma once

#include <cstdint>

#include "base/shortstr.h"

void LineInput(Str255 &line, std::uint8_t maxlen, Str255 &carry);
