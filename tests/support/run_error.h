// The run-time error report that both programs end with on a failure they do
// not handle themselves: "Runtime error NNN at SSSS:OOOO." and CR LF, NNN the
// code in three digits, the location in capital hexadecimal digits.
#pragma once

#include <string_view>

#include <gtest/gtest.h>

/// line, without its line end, is the report of code.
bool IsRunErrorLine(std::string_view line, int code);
/// The last line of out, CR LF included, is the report of code.
::testing::AssertionResult EndsWithRunError(std::string_view out, int code);
