/*
 * Builds the JSON string in one pass: bytes below 0x80 are copied or escaped singly, while a
 * higher byte must begin a whole UTF-8 sequence, checked before it is decoded and copied.
 */
#include "installer/json.h"

#include <cstdint>
#include <cstdio>

#include "base/cp437.h"

namespace {

// Holds for code points up to 0xFFFF: backslash, u, four digits and the closing null take seven of
// the eight bytes.
void AppendEscape(std::string &out, std::uint32_t code_point) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(code_point));
  out += hex;
}

// The length of the well-formed UTF-8 sequence at text[at], 0 when none is.
std::size_t WellFormedAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  const std::size_t len = Utf8SequenceLength(lead);
  // A sequence cut short by the end of text counts as malformed, which also keeps the loop below
  // inside text.
  if (len == 0 || at + len > text.size())
    return 0;
  for (std::size_t i = 1; i < len; ++i)
    if (!Utf8Continues(lead, i, static_cast<std::uint8_t>(text[at + i])))
      return 0;
  return len;
}

} // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<std::uint8_t>(text[at]);
    if (b >= 0x80) {
      const std::size_t len = WellFormedAt(text, at);
      if (len == 0) {
        out += "\xEF\xBF\xBD"; // U+FFFD
        // Only one byte is given up, so the next is tried as a new lead: ED A0 80 gives three
        // U+FFFD.
        ++at;
        continue;
      }
      const std::uint32_t cp =
          Utf8CodePoint(reinterpret_cast<const std::uint8_t *>(&text[at]), len);
      if (cp == 0x2028 || cp == 0x2029)
        AppendEscape(out, cp); // line ends to JavaScript
      else
        out.append(text.substr(at, len));
      at += len;
      continue;
    }
    switch (b) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '<':
    case '>':
    case '&':
      AppendEscape(out, b);
      break;
    default:
      if (b < 0x20 || b == 0x7F)
        AppendEscape(out, b);
      else
        out += static_cast<char>(b);
    }
    ++at;
  }
  return out + "\"";
}
