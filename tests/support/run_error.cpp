#include "support/run_error.h"

#include <cstdio>
#include <string>

#include "support/bytes.h"

namespace {

std::string Head(int code) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", code);
  return head;
}

constexpr std::size_t kLocation = 9; // SSSS:OOOO

} // namespace

bool IsRunErrorLine(std::string_view line, int code) {
  const std::string h = Head(code);
  if (line.size() != h.size() + kLocation + 1 || line.substr(0, h.size()) != h ||
      line.back() != '.')
    return false;
  for (std::size_t i = 0; i < kLocation; ++i) {
    const char c = line[h.size() + i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == 4 ? c != ':' : !hex)
      return false;
  }
  return true;
}

::testing::AssertionResult EndsWithRunError(std::string_view out, int code) {
  const std::size_t n = Head(code).size() + kLocation + 1;
  if (out.size() >= n + 2 && out.substr(out.size() - 2) == "\r\n" &&
      IsRunErrorLine(out.substr(out.size() - n - 2, n), code))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no \"" << Head(code) << "SSSS:OOOO.\" at the end of\n"
                                       << Escape(out);
}
