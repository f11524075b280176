// The texts that screens show for numbers, times, dates and the caller, and
// the lenient reading of a number from a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Hours ":" minutes ":" seconds of the seconds given, each part zero-filled
/// to two characters by ZeroPad; the seconds are truncated toward zero, the
/// hours have no upper limit, and a negative value gives each part its own
/// sign ("00:-1:-15" for -75).
std::string FormatHMS(double seconds);
/// FormatHMS of SecondsLeft(): the caller's time left.
std::string TimeLeftText();
/// Today's date as MM/DD/YYYY.
std::string DateString();
/// The shortest decimal text of n, with "-" in front when n is negative.
std::string IntToStr(std::int32_t n);
/// The decimal text of n filled with leading zeros to width characters, the
/// sign counted among them; a longer number is returned whole.
std::string ZeroPad(std::int32_t n, std::uint8_t width);
/// The number at the start of the text (after blanks, an optional sign, then
/// decimal digits or "$" and hexadecimal digits), in its low 16 bits; the
/// reading stops at the first character that does not belong to it, and a
/// text that does not start with a number gives 0. It never fails.
std::int16_t LooseVal(std::string_view text);
/// The caller's alias with a to z in capitals, " #" and the user number
/// ("JO SMITH #12").
std::string UserTag();
