// A news bulletin written as a text file by the sysop, held to what the
// door's news editor lets a sysop type: at most 15 lines of at most 78
// characters of code page 437, no control characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct NewsFileText {
  std::vector<std::string> Lines;  // code page 437, without line ends
  std::vector<std::string> Faults; // "line 3: ...", one for each thing refused; none: usable
};

/// The bulletin in bytes, UTF-8 when utf8 is set (a leading byte-order mark
/// is passed over), else code page 437. A line ends at CR LF, CR or LF, a
/// line end at the very end starts no new line, and Ctrl-Z ends the text.
/// Refused, each with its line: more than 15 lines, a line of more than 78
/// characters, a control character (a tab among them), a byte that is not
/// UTF-8, a character that code page 437 lacks (named), and a line that
/// reads "END" before the last, which would end the bulletin there (a last
/// line "END" is taken as the end of the text, as the record marks it).
NewsFileText ReadNewsText(std::string_view bytes, bool utf8);
