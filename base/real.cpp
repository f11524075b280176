#include "base/real.h"

// Exact. Up to 15 digits and a power of ten up to 10^22 (every real a board
// writes: "3600.00") are one division or multiplication of two doubles that
// hold them exactly, which rounds once, as strtod does. Anything else is
// multiplied out in whole numbers of up to 2048 bits, divided and rounded
// once; a drop file's real has at most 64 characters, so the numbers stay
// small. It pulls no strtod, locale or multiple-precision code of the C
// library into the door.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// A whole number of 64 limbs of 32 bits, the least significant first.
struct Big {
  static constexpr int kLimbs = 64;
  std::uint32_t l[kLimbs] = {};

  void MulAdd(std::uint32_t m, std::uint32_t a) {
    std::uint64_t carry = a;
    for (std::uint32_t &x : l) {
      carry += std::uint64_t{x} * m;
      x = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
  }
  int Bits() const {
    for (int i = kLimbs - 1; i >= 0; --i)
      if (l[i] != 0)
        return i * 32 + 32 - std::countl_zero(l[i]);
    return 0;
  }
  bool Bit(int i) const { return (l[i / 32] >> (i % 32)) & 1; }
  void ShiftLeft(int n) {
    const int limbs = n / 32, bits = n % 32;
    for (int i = kLimbs - 1; i >= 0; --i) {
      std::uint32_t v = i - limbs >= 0 ? l[i - limbs] << bits : 0;
      if (bits != 0 && i - limbs - 1 >= 0)
        v |= l[i - limbs - 1] >> (32 - bits);
      l[i] = v;
    }
  }
  bool IsZero() const { return Bits() == 0; }
};

int Compare(const Big &a, const Big &b) {
  for (int i = Big::kLimbs - 1; i >= 0; --i)
    if (a.l[i] != b.l[i])
      return a.l[i] < b.l[i] ? -1 : 1;
  return 0;
}

void Subtract(Big &a, const Big &b) { // a >= b
  std::int64_t borrow = 0;
  for (int i = 0; i < Big::kLimbs; ++i) {
    std::int64_t d = std::int64_t{a.l[i]} - b.l[i] - borrow;
    borrow = d < 0;
    a.l[i] = static_cast<std::uint32_t>(d);
  }
}

void MulPow10(Big &b, int n) {
  for (; n >= 9; n -= 9)
    b.MulAdd(1000000000u, 0);
  static constexpr std::uint32_t kPow[9] = {1,      10,      100,      1000,     10000,
                                            100000, 1000000, 10000000, 100000000};
  b.MulAdd(kPow[n], 0);
}

double Signed(bool negative, double v) { return negative ? -v : v; }

} // namespace

double DecimalToDouble(std::string_view w) {
  std::size_t i = 0;
  const bool negative = i < w.size() && w[i] == '-';
  if (i < w.size() && (w[i] == '+' || w[i] == '-'))
    ++i;
  // The significant digits as a whole number, and the power of ten it is
  // to be multiplied by.
  char sig[120];           // the significant digits taken
  std::uint64_t small = 0; // their value, while there are at most 19
  int digits = 0;
  long exp10 = 0; // of the last digit taken
  bool after_point = false;
  for (; i < w.size() && ((w[i] >= '0' && w[i] <= '9') || w[i] == '.'); ++i) {
    if (w[i] == '.') {
      after_point = true;
      continue;
    }
    if (after_point)
      --exp10;
    if (digits == 0 && w[i] == '0')
      continue; // a leading zero
    if (digits < static_cast<int>(sizeof sig)) {
      sig[digits++] = w[i];
      small = small * 10 + static_cast<std::uint64_t>(w[i] - '0');
    } else {
      ++exp10; // beyond what a drop file's real holds: dropped (none are)
    }
  }
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    const bool exp_negative = i < w.size() && w[i] == '-';
    if (i < w.size() && (w[i] == '+' || w[i] == '-'))
      ++i;
    long e = 0;
    for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i)
      e = std::min(e * 10 + (w[i] - '0'), 100000L);
    exp10 += exp_negative ? -e : e;
  }
  if (digits == 0)
    return Signed(negative, 0.0);
  static constexpr double kExact10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (digits <= 15 && exp10 >= -22 && exp10 <= 22) {
    const double v = static_cast<double>(small);
    return Signed(negative, exp10 < 0 ? v / kExact10[-exp10] : v * kExact10[exp10]);
  }
  // The value lies in [10^(top-1), 10^top).
  const long top = exp10 + digits;
  if (top > 310)
    return Signed(negative, std::numeric_limits<double>::infinity());
  if (top < -330)
    return Signed(negative, 0.0);

  // value = num * 10^exp10 = n / d, scaled by 2^k so that the quotient has
  // at least 54 bits: value = (q + r / d) * 2^-k.
  Big n, d;
  for (int j = 0; j < digits; ++j)
    n.MulAdd(10, static_cast<std::uint32_t>(sig[j] - '0'));
  d.l[0] = 1;
  if (exp10 >= 0)
    MulPow10(n, static_cast<int>(exp10));
  else
    MulPow10(d, static_cast<int>(-exp10));
  const int k = std::max(0, d.Bits() - n.Bits() + 55);
  n.ShiftLeft(k);
  // Long division; the quotient fits 64 bits whenever d is not 1.
  Big q, r;
  if (exp10 >= 0) {
    q = n;
  } else {
    const int qbits = n.Bits() - d.Bits() + 1;
    Big shifted = d;
    shifted.ShiftLeft(qbits - 1);
    r = n;
    for (int b = qbits - 1; b >= 0; --b) {
      if (Compare(r, shifted) >= 0) {
        Subtract(r, shifted);
        q.l[b / 32] |= 1u << (b % 32);
      }
      // shifted >>= 1
      for (int j = 0; j < Big::kLimbs; ++j)
        shifted.l[j] = (shifted.l[j] >> 1) | (j + 1 < Big::kLimbs ? shifted.l[j + 1] << 31 : 0);
    }
  }
  const bool sticky_rest = !r.IsZero();
  // q * 2^-k to 53 bits (fewer below the normal range), ties to even.
  const int qbits = q.Bits();
  int shift = qbits - 53;
  if (qbits - 1 - k < -1022) // subnormal: the last bit is 2^-1074
    shift = std::max(shift, k - 1074);
  std::uint64_t m = 0;
  for (int b = qbits - 1; b >= std::max(shift, 0); --b)
    m = m << 1 | q.Bit(b);
  if (shift > 0) {
    const bool half = q.Bit(shift - 1);
    bool below = sticky_rest;
    for (int b = shift - 2; b >= 0 && !below; --b)
      below = q.Bit(b);
    if (half && (below || (m & 1)))
      ++m;
  }
  int e2 = shift - k; // value = m * 2^e2
  if (m == (std::uint64_t{1} << 53)) {
    m >>= 1;
    ++e2;
  }
  std::uint64_t bits;
  if (m < (std::uint64_t{1} << 52)) { // subnormal (or zero after rounding)
    bits = m;
  } else {
    const int biased = e2 + 52 + 1023;
    if (biased >= 2047)
      return Signed(negative, std::numeric_limits<double>::infinity());
    bits = (static_cast<std::uint64_t>(biased) << 52) | (m & ((std::uint64_t{1} << 52) - 1));
  }
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return Signed(negative, v);
}
