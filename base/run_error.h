// The line of the run-time error report, the same for both programs.
#pragma once

#include <string>

/// "Runtime error NNN at SSSS:OOOO." and CR LF: NNN is the code in decimal,
/// SSSS the name of the source file (without its directories) folded to 16
/// bits, OOOO the line, both in hexadecimal.
std::string RunErrorLine(int code, const char *file, int line);
