// What every drop file's reader shares: the bytes read the way a DOS text
// file is read (a line ends at CR LF, CR alone or LF alone, and Ctrl-Z ends
// the file), and the words, texts and numbers of its lines by the reading
// rules of CHAIN.TXT.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_status.h"
#include "base/integer.h"
#include "base/real.h"

/// What Source::GetByte gives at the end of the file (or at Ctrl-Z).
inline constexpr int kDropEof = -1;

/// The most characters a real of the drop file may have.
inline constexpr std::size_t kDropRealMaxChars = 64;

/// A number word as the drop file writes a real: sign, digits with at most
/// one point, an optional exponent; at most kDropRealMaxChars characters, and
/// a value that a double holds: one too large for it (1e400) is no number the
/// door can keep, as an integer beyond its range is not. A value too small for
/// a double reads as 0 or the nearest it holds.
[[nodiscard]] inline bool ParseDropReal(std::string_view w, double &out) {
  if (w.size() > kDropRealMaxChars)
    return false;
  std::size_t i = 0;
  if (i < w.size() && (w[i] == '+' || w[i] == '-'))
    ++i;
  std::size_t digits = 0;
  while (i < w.size() && w[i] >= '0' && w[i] <= '9')
    ++i, ++digits;
  if (i < w.size() && w[i] == '.') {
    ++i;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9')
      ++i, ++digits;
  }
  if (digits == 0)
    return false;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    if (i < w.size() && (w[i] == '+' || w[i] == '-'))
      ++i;
    std::size_t exp_digits = 0;
    while (i < w.size() && w[i] >= '0' && w[i] <= '9')
      ++i, ++exp_digits;
    if (exp_digits == 0)
      return false;
  }
  if (i != w.size())
    return false;
  const double v = DecimalToDouble(w);
  if (std::isinf(v))
    return false;
  out = v;
  return true;
}

/// The drop file read value by value, by the reading rules of CHAIN.TXT: each
/// read takes one value and passes over the rest of its line. Source gives
///   FileStatus GetByte(int &b)     the next byte, or kDropEof at the end;
///   void ReadFailed(FileStatus st) a read failed (GetByte gives the end after it);
///   void NotANumber(int line, const std::string &word)
///                                  the word on that line of the file (lines
///                                  counted as the line ends come) is no number
///                                  where one belongs, or one out of range.
template <class Source> struct DropReader {
  Source &src;
  int line = 1; // of the byte Peek gives
  int next = 0;
  bool have = false;
  bool failed = false;

  int Peek() {
    if (!have) {
      next = kDropEof;
      if (!failed) {
        if (FileStatus st = src.GetByte(next); st.Failed()) {
          failed = true;
          next = kDropEof;
          src.ReadFailed(st);
        }
      }
      have = true;
    }
    return next;
  }
  int Get() {
    int b = Peek();
    have = false;
    if (b == '\n' || (b == '\r' && Peek() != '\n'))
      ++line;
    return b;
  }
  bool AtLineEnd() {
    int b = Peek();
    return b == kDropEof || b == '\r' || b == '\n';
  }
  // Passes over the rest of the line and its line end.
  void SkipLine() {
    while (!AtLineEnd())
      Get();
    if (Get() == '\r' && Peek() == '\n')
      Get();
  }
  // The line's text up to its end, of which only the first cap bytes are kept.
  std::string Text(std::size_t cap) {
    std::string s;
    while (!AtLineEnd()) {
      int b = Get();
      if (s.size() < cap)
        s.push_back(static_cast<char>(b));
    }
    SkipLine();
    return s;
  }
  // The next word after blanks, control characters and line ends; empty at
  // the end of the file. Only its first max characters are kept.
  std::string Word(std::size_t max) {
    while (Peek() != kDropEof && Peek() <= ' ')
      Get();
    std::string w;
    while (Peek() != kDropEof && Peek() > ' ' && w.size() < max)
      w.push_back(static_cast<char>(Get()));
    return w;
  }
  // A number is the first kIntegerMaxChars (or kDropRealMaxChars)
  // characters of its word; the rest of a longer word goes with the rest
  // of the line, as DOS's own number reading passes it over.
  std::int32_t Integer() {
    std::string w = Word(kIntegerMaxChars);
    std::int32_t v = 0;
    if (!w.empty() && !ParseInteger(w, v)) {
      v = 0;
      src.NotANumber(line, w);
    }
    SkipLine();
    return v;
  }
  double Real() {
    std::string w = Word(kDropRealMaxChars);
    double v = 0;
    if (!w.empty() && !ParseDropReal(w, v)) {
      v = 0;
      src.NotANumber(line, w);
    }
    SkipLine();
    return v;
  }
  std::uint8_t Char() {
    int b = Get();
    if (b == kDropEof)
      return 26;
    // An empty line gives its own line end, and the passing over then runs
    // on to the end of the next line.
    if (b == '\r' && Peek() == '\n')
      Get();
    SkipLine();
    return static_cast<std::uint8_t>(b);
  }
};
