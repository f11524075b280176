// The whole numbers of the drop file and of the installer's answers.
#pragma once

#include <cstdint>
#include <string_view>

// Reads word as a whole number: decimal with an optional sign, or "$" and up
// to eight hexadecimal digits (after an optional sign), within the 32-bit
// signed range. False, with out untouched, for anything else.
bool ParseInteger(std::string_view word, std::int32_t &out);
