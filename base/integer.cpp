#include "base/integer.h"

bool ParseInteger(std::string_view w, std::int32_t &out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < w.size() && (w[i] == '+' || w[i] == '-'))
    neg = w[i++] == '-';
  if (i < w.size() && w[i] == '$') {
    ++i;
    if (i == w.size() || w.size() - i > 8)
      return false;
    std::uint32_t v = 0;
    for (; i < w.size(); ++i) {
      char c = w[i];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0)
        return false;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    out = static_cast<std::int32_t>(neg ? 0u - v : v);
    return true;
  }
  if (i == w.size())
    return false;
  std::int64_t v = 0;
  for (; i < w.size(); ++i) {
    if (w[i] < '0' || w[i] > '9')
      return false;
    v = v * 10 + (w[i] - '0');
    if (v > 2147483648LL)
      return false;
  }
  if (neg)
    v = -v;
  if (v > 2147483647LL)
    return false;
  out = static_cast<std::int32_t>(v);
  return true;
}
