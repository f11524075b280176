// The installer's local console: the sysop's terminal on standard output, his
// answers as whole lines on standard input. On a terminal the line editor
// (installer/lineedit.h) reads them; on a pipe of scripted answers, or built
// without libedit, they are read as they come.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Every line the installer writes ends with CR LF, whatever standard output is.
inline constexpr std::string_view kLineEnd = "\r\n";

/// Starts the line editor when the installer runs on a terminal. Until then,
/// and without it, every write goes out at once.
void ConsoleStart();
/// Sends the text after the last line end, which the line editor holds back
/// as the prompt it draws again while the sysop edits.
void ConsoleFlush();

/// ESC [2J ESC [H: clears the screen and homes the cursor.
void ClearScreen();
/// Sets the foreground of the text that follows to PC colour 0..15; the
/// background stays as it is.
void SetColor(int pc_color);
/// The ANSI sequence that SetColor writes.
std::string ColorSequence(int pc_color);
/// Writes the bytes at once; a failing write ends with the run-time error report.
void Write(std::string_view bytes);
void WriteLine(std::string_view text);

/// One typed line without its line end (LF, CR LF or CR alone), cut to max_len.
/// End of input ends the installer with run-time error 100. On a terminal Tab
/// completes file names when paths is set.
std::string ReadLine(std::size_t max_len, bool paths = false);
/// The next word as a whole number (ParseInteger, base/integer.h): blanks,
/// control characters and empty lines before it are passed over, the rest of
/// its line is dropped, and no number ends the installer with run-time error
/// 106. held_esc: the answer held an Esc (a cursor key typed without line
/// editing), so it cannot be trusted and 0 is returned.
std::int32_t ReadInteger(bool &held_esc);

/// "Runtime error NNN at SSSS:OOOO." and CR LF on standard output and in the
/// system log, then exit with the code (RunErrorLine, base/run_error.h); the
/// default arguments name the caller.
[[noreturn]] void RunError(int code, const char *file = __builtin_FILE(),
                           int line = __builtin_LINE());
/// The same report; why (what failed, and the operating system's reason) goes
/// with its line to the system log only.
[[noreturn]] void RunErrorBecause(int code, std::string_view why,
                                  const char *file = __builtin_FILE(), int line = __builtin_LINE());
