// std::source_location for clang before 15 with the GNU C++ library: the
// library's header declares it only when the compiler has
// __builtin_source_location, which clang 14 lacks. The fuzz build forces this
// header in front of every source (-include) so that the kit, which names the
// place of a run-time error with std::source_location, compiles with the
// machine's clang 14 and its libFuzzer. With a compiler that has the builtin
// this header adds nothing and the library's own type is used.
#pragma once

#if defined(__clang__) && __cplusplus >= 202002L && !__has_builtin(__builtin_source_location)
#include <cstdint>

namespace std {
struct source_location {
  // Default arguments of __builtin_FILE and __builtin_LINE take the place of
  // the outermost call, as the standard type's current() does.
  static constexpr source_location
  current(const char *file = __builtin_FILE(), const char *function = __builtin_FUNCTION(),
          std::uint_least32_t line = __builtin_LINE(),
          std::uint_least32_t column = __builtin_COLUMN()) noexcept {
    source_location s;
    s.file_ = file;
    s.function_ = function;
    s.line_ = line;
    s.column_ = column;
    return s;
  }
  constexpr source_location() noexcept = default;
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return column_; }
  constexpr const char *file_name() const noexcept { return file_; }
  constexpr const char *function_name() const noexcept { return function_; }

private:
  const char *file_ = "";
  const char *function_ = "";
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
};
} // namespace std
#endif
