// JSON for the scripts that read the board's records (a web page, a cron
// job): texts as UTF-8 strings that any JSON parser takes.
#pragma once

#include <string>
#include <string_view>

/// text as a JSON string, quotes included. Quotes, backslashes and control
/// characters are escaped, and so are <, >, & and U+2028/U+2029, so the
/// string may stand inside a web page's script too. A byte that is not part
/// of well-formed UTF-8 (a Linux path may hold one) becomes U+FFFD.
std::string JsonString(std::string_view text);
