#include "base/integer.h"

namespace {

int DigitValue(char c, int base) {
  int d = (c >= '0' && c <= '9')   ? c - '0'
          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                   : 99;
  return d < base ? d : -1;
}

} // namespace

bool ParseInteger(std::string_view w, std::int32_t &out) {
  if (w.size() > kIntegerMaxChars)
    return false;
  std::size_t i = 0;
  bool neg = false;
  if (i < w.size() && (w[i] == '+' || w[i] == '-'))
    neg = w[i++] == '-';
  int base = 10;
  if (i < w.size() && w[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == w.size())
    return false;
  // The magnitude, held at just past the largest one the range allows.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t v = 0;
  for (; i < w.size(); ++i) {
    int d = DigitValue(w[i], base);
    if (d < 0)
      return false;
    v = v * base + d;
    if (v > kLimit)
      v = kLimit + 1;
  }
  if (neg)
    v = -v;
  if (v < -kLimit || v >= kLimit)
    return false;
  out = static_cast<std::int32_t>(v);
  return true;
}
