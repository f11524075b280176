// The outcome of reading a command line or a sysop's answer: accepted, or
// refused with a one-line reason for the person who typed it.
#pragma once

#include <string>
#include <utility>

class [[nodiscard]] ParseResult {
public:
  ParseResult() = default; // accepted
  /// Refused; why is one line without a line end.
  static ParseResult Fail(std::string why) {
    ParseResult r;
    r.failed_ = true;
    r.why_ = std::move(why);
    return r;
  }
  bool Ok() const { return !failed_; }
  bool Failed() const { return failed_; }
  const std::string &Why() const { return why_; }

private:
  bool failed_ = false;
  std::string why_;
};
