// Line editing of the sysop's answers on a terminal, with libedit: the cursor
// keys, Home and End, Backspace and Delete mend the line before Enter, and Tab
// completes file names in the path answers. Built without libedit, there is
// no line editor and the terminal's own line editing serves.
#pragma once

#include <string>

/// Starts the line editor when standard input and output are both terminals
/// and the installer was built with libedit; false when answers are read as
/// plain lines (a pipe, a file, no libedit).
bool LineEditStart();
/// Reads one line after showing prompt (which may hold colour sequences) and
/// appends it, with its line end, to line. Tab completes file names when
/// paths is set. False when input has ended (Ctrl-D on an empty line).
[[nodiscard]] bool LineEditRead(const std::string &prompt, bool paths, std::string &line);
/// Gives the terminal back in the modes it had before LineEditStart; also
/// run at exit.
void LineEditEnd();
