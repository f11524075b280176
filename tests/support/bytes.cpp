#include "support/bytes.h"

#include <algorithm>
#include <vector>

#include "support/temp_dir.h"

std::string HexByte(unsigned char b) {
  static const char kHex[] = "0123456789ABCDEF";
  return {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
}

std::string Escape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b == 0x1B) {
      out += "\\e";
    } else if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b < 32 || b > 126) {
      out += HexByte(b);
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

namespace {

// The bytes cut after every LF, each piece escaped.
std::vector<std::string> EscapedLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    lines.push_back(Escape(bytes.substr(start, end - start)));
    start = end;
  }
  return lines;
}

} // namespace

::testing::AssertionResult MatchesGolden(const std::string &path, std::string_view actual) {
  const std::string expected = ReadWholeFile(path);
  if (expected.empty())
    return ::testing::AssertionFailure() << "no golden file " << path;
  if (expected == actual)
    return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
    ++at;
  const std::vector<std::string> want = EscapedLines(expected), got = EscapedLines(actual);
  std::size_t line = 0;
  for (std::size_t i = 0; i < at; ++i)
    line += expected[i] == '\n';
  auto result = ::testing::AssertionFailure();
  result << "differs from " << path << " at byte " << at << " (line " << line + 1 << "), "
         << expected.size() << " bytes expected, " << actual.size() << " came:\n";
  const std::size_t first = line < 3 ? 0 : line - 3;
  const std::size_t last = std::max(want.size(), got.size());
  for (std::size_t i = first; i < last && i < line + 4; ++i) {
    const std::string w = i < want.size() ? want[i] : "<none>";
    const std::string g = i < got.size() ? got[i] : "<none>";
    result << (w == g ? "  = " : "  - ") << w << "\n";
    if (w != g)
      result << "  + " << g << "\n";
  }
  return result;
}
