// The whole numbers of the drop file and of the installer's answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

/// The longest word that can be a number; the readers take no more of a run.
constexpr std::size_t kIntegerMaxChars = 32;

/// Reads word as a whole number: an optional "+" or "-", then decimal digits,
/// or "$" and hexadecimal digits, at most kIntegerMaxChars characters in all
/// (leading zeros count as digits like any other). The value of the digits,
/// with its sign, must be within the 32-bit signed range: $7FFFFFFF and
/// -$80000000 are its ends, $80000000 is too large. False, with out
/// untouched, for anything else.
[[nodiscard]] bool ParseInteger(std::string_view word, std::int32_t &out);

/// Whether text is one or more decimal digits and nothing else.
inline bool AllDigits(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}
