// Coloured and positioned output to the caller, in ANSI or in the board's
// heart codes.
#pragma once

#include <cstdint>
#include <string_view>

extern std::uint8_t CurFg; // colours of the last board colour code sent
extern std::uint8_t CurBg;

void Print(std::string_view s);
void PrintLn(std::string_view s);
std::int16_t VisibleLength(std::string_view s);
void SetForeground(std::uint8_t attr);
void SetBackground(std::uint8_t attr);
void SetColor(std::uint8_t fg, std::uint8_t bg);
void SetColorCode(std::int16_t code);
void GotoXY(std::uint8_t column, std::uint8_t row);
void ClearScreen();
void DrawBox(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t code);
