// Clock, number formatting and the board's sysop log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

double ClockSeconds();
double SecondsLeft();
std::string FormatHMS(double seconds);
std::string TimeLeftText();
std::string DateString();
std::string IntToStr(std::int32_t n);
std::string ZeroPad(std::int32_t n, std::uint8_t width);
std::int16_t LooseVal(std::string_view text);
std::string UserTag();
// Appends the line to the board's sysop log; never creates the log.
void SysopLog(std::string_view line);
// Binds the log to DoorSession.SysopLogPath after the drop file is read, and
// tries it once the way SysopLog opens it. A board that writes its GFILES
// directory without the trailing slash gets its log found with one put in.
void SysopLogBind(std::string_view log_name);
