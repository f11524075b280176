// Length-prefixed texts and little-endian fields, as the door's files and
// records keep them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

/// A text of at most N bytes. Assigning a longer text cuts it to N; reading one
/// from stored bytes clamps a length byte above N to N.
template <std::size_t N> struct ShortStr {
  static_assert(N >= 1 && N <= 255);
  static constexpr std::size_t kCapacity = N;
  static constexpr std::size_t kStoredSize = 1 + N;

  std::uint8_t Len = 0;
  char Data[N] = {};

  ShortStr() = default;
  ShortStr(std::string_view s) { Assign(s); }   // NOLINT: texts convert freely
  ShortStr(const std::string &s) { Assign(s); } // NOLINT
  ShortStr(const char *s) { Assign(s); }        // NOLINT
  ShortStr &operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  ShortStr &operator=(const std::string &s) {
    Assign(s);
    return *this;
  }
  ShortStr &operator=(const char *s) {
    Assign(s);
    return *this;
  }
  void Assign(std::string_view s) {
    Len = static_cast<std::uint8_t>(std::min(s.size(), N));
    std::memcpy(Data, s.data(), Len);
  }
  std::string_view View() const { return std::string_view(Data, Len); }
  std::string Str() const { return std::string(Data, Len); }
  std::size_t Size() const { return Len; }
  bool Empty() const { return Len == 0; }
  bool operator==(std::string_view s) const { return View() == s; }

  /// Stored form: the length byte, then N character bytes.
  void Load(const std::uint8_t *p) {
    Len = static_cast<std::uint8_t>(std::min<std::size_t>(p[0], N));
    std::memcpy(Data, p + 1, Len);
  }
  void Store(std::uint8_t *p) const {
    p[0] = Len;
    std::memcpy(p + 1, Data, Len);
    std::memset(p + 1 + Len, 0, N - Len);
  }
};

using Str255 = ShortStr<255>;

inline std::int16_t GetInt16LE(const std::uint8_t *p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}
inline std::uint16_t GetWord16LE(const std::uint8_t *p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline void PutWord16LE(std::uint8_t *p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
