// Bytes made readable for failure messages, and compared with a golden file.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

/// \e for ESC, \r, \n, \\ for a backslash, and \xNN for every other byte below
/// 32 or above 126; all other bytes stand for themselves.
std::string Escape(std::string_view bytes);
/// \xNN, N a capital hexadecimal digit.
std::string HexByte(unsigned char b);

/// Success when actual is byte for byte the file at path. Otherwise both are
/// shown escaped, one output line per line of the screen, from a few lines
/// before the first difference, with the offset of the first differing byte.
::testing::AssertionResult MatchesGolden(const std::string &path, std::string_view actual);
