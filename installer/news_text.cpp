/*
 * Turns the raw bytes of a text file into code page 437 lines and a list of complaints.
 * ReadNewsText drops a byte-order mark, SplitLines cuts the rest into raw lines, and ConvertLine
 * maps each one and appends what it refuses to the shared Faults. No fault stops the work, so one
 * run reports them together. Lines is filled even when there are faults, so a caller must look at
 * Faults before using it.
 */
#include "installer/news_text.h"

#include <cstdint>
#include <cstdio>

#include "base/board_records.h"
#include "base/cp437.h"

namespace {

// The text's lines as the file holds them, not yet converted.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  // Cutting here, before the split, keeps bytes after Ctrl-Z from being judged: "b\x1A\x01junk"
  // gives just "b" and no fault.
  if (std::size_t z = bytes.find('\x1A'); z != std::string_view::npos)
    bytes = bytes.substr(0, z);
  // The views point into the caller's bytes and hold no copy, so those bytes must outlive them.
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      lines.push_back(bytes.substr(at));
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 1;
    // CR LF must count as one line end, or "a\r\nb" would gain an empty line between a and b.
    if (bytes[end] == '\r' && at < bytes.size() && bytes[at] == '\n')
      ++at;
  }
  return lines;
}

std::string Hex(unsigned v, int digits) {
  // The digits are a least width: U+20AC fills four, a higher code point prints five or six, which
  // still fit.
  char s[16];
  std::snprintf(s, sizeof s, "%0*X", digits, v);
  return s;
}

std::string ControlName(unsigned b) {
  switch (b) {
  case 9:
    return "a tab";
  case 12:
    return "a form feed";
  case 27:
    return "an escape";
  case 127:
    return "a delete";
  default:
    return "the control character " + std::to_string(b);
  }
}

// One line converted to code page 437; what cannot be goes to faults.
std::string ConvertLine(std::string_view raw, bool utf8, const std::string &where,
                        std::vector<std::string> &faults) {
  std::string out;
  // Counts characters, not bytes, and refused ones too, so the width test measures the line as it
  // was typed.
  std::size_t column = 0;
  for (std::size_t at = 0; at < raw.size();) {
    ++column;
    const auto lead = static_cast<std::uint8_t>(raw[at]);
    std::uint32_t cp = lead;
    std::size_t len = 1;
    if (utf8 && lead >= 0x80) {
      len = Utf8SequenceLength(lead);
      std::size_t good = len == 0 ? 0 : 1;
      while (good > 0 && good < len && at + good < raw.size() &&
             Utf8Continues(lead, good, static_cast<std::uint8_t>(raw[at + good])))
        ++good;
      if (len == 0 || good < len) {
        faults.push_back(where + ", column " + std::to_string(column) + ": byte 0x" + Hex(lead, 2) +
                         " is not UTF-8, as the locale says the text is");
        // Skips the well-formed start of a broken sequence as one fault, and at least one byte, so
        // the loop always moves on.
        at += good == 0 ? 1 : good;
        continue;
      }
      cp = Utf8CodePoint(reinterpret_cast<const std::uint8_t *>(&raw[at]), len);
    }
    const std::string_view shown = raw.substr(at, len);
    at += len;
    if (cp < 0x20 || cp == 0x7F) {
      faults.push_back(where + ", column " + std::to_string(column) + ": " + ControlName(cp) +
                       ", which the door's news editor does not take");
      continue;
    }
    // Without utf8 the byte already is the code page 437 character, so this cannot be negative.
    const int b = utf8 ? Cp437FromUnicode(cp) : static_cast<int>(cp);
    if (b < 0) {
      faults.push_back(where + ", column " + std::to_string(column) + ": \"" + std::string(shown) +
                       "\" (U+" + Hex(cp, 4) +
                       ") is not in code page 437, the character set of the news file");
      continue;
    }
    out += static_cast<char>(b);
  }
  if (column > kNewsWidth)
    faults.push_back(where + " is " + std::to_string(column) +
                     " characters long; a news line holds at most " + std::to_string(kNewsWidth));
  return out;
}

} // namespace

NewsFileText ReadNewsText(std::string_view bytes, bool utf8) {
  if (utf8 && bytes.starts_with("\xEF\xBB\xBF"))
    bytes.remove_prefix(3);
  NewsFileText t;
  std::vector<std::string_view> raw = SplitLines(bytes);
  // A last line END is where the record itself ends the text.
  if (!raw.empty() && raw.back() == kNewsEnd)
    raw.pop_back();
  for (std::size_t k = 0; k < raw.size(); ++k) {
    const std::string where = "line " + std::to_string(k + 1);
    if (k == kNewsLineCount)
      t.Faults.push_back(where + ": a bulletin holds at most " + std::to_string(kNewsLineCount) +
                         " lines, and this text has " + std::to_string(raw.size()));
    std::string line = ConvertLine(raw[k], utf8, where, t.Faults);
    if (line == kNewsEnd)
      t.Faults.push_back(where + " reads END, which ends the bulletin there: callers would not "
                                 "see the lines after it");
    t.Lines.push_back(std::move(line));
  }
  return t;
}
