// Coloured and positioned output to the caller, in ANSI or in the board's
// heart codes. Each function hands its bytes to the platform's output in one
// piece (WriteOut), which gathers them until the door next waits for the
// caller.
#pragma once

#include <cstdint>
#include <string_view>

extern std::uint8_t CurFg; // colours of the last board colour code sent
extern std::uint8_t CurBg;

/// Sets CurFg and CurBg to 0, as when the program starts.
void OutputReset();

/// Sends the text. Byte 2 as its first character centres the rest on the
/// 80 columns; Ctrl-C and a digit is a board colour code, turned into ANSI
/// colours here unless the board is WWIV, which colours it itself.
void Print(std::string_view s);
/// Print of the text and CR LF, cut to 255 bytes in all.
void PrintLn(std::string_view s);
/// The columns the text takes on screen: its length less two for each
/// Ctrl-C (a colour code and its digit) and each backspace.
std::int16_t VisibleLength(std::string_view s);
/// Sets the text colour to the attribute (0 to 15, +128 to blink); nothing
/// is sent to a caller whose terminal takes no ANSI.
void SetForeground(std::uint8_t attr);
/// Sets the background colour (0 to 7; 8 to 15 count as 0 to 7); nothing is
/// sent to a caller whose terminal takes no ANSI.
void SetBackground(std::uint8_t attr);
/// SetForeground and SetBackground in one write.
void SetColor(std::uint8_t fg, std::uint8_t bg);
/// Sets the colours of board colour code 0 to 9 (any other counts as 0) and
/// notes them in CurFg and CurBg; a WWIV board gets the code itself. Nothing
/// is sent, and nothing noted, for a caller whose terminal takes no ANSI.
void SetColorCode(std::int16_t code);
/// Moves the cursor to the column and row, both counted from 1.
void GotoXY(std::uint8_t column, std::uint8_t row);
/// Clears the screen: cursor home, colour code 0 and ANSI clear, or a form
/// feed for a terminal without ANSI.
void ClearScreen();
/// Draws a double-line frame in the colour code with its corners at (x1, y1)
/// and (x2, y2).
void DrawBox(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t code);
