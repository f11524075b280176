#include "base/terminate.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <string_view>
#include <typeinfo>

namespace {

void Put(std::string_view text) {
  while (!text.empty()) {
    ssize_t w = write(STDERR_FILENO, text.data(), text.size());
    if (w <= 0)
      return; // nobody to tell
    text.remove_prefix(static_cast<std::size_t>(w));
  }
}

// The name of a class in the namespace std or in none, "St9bad_alloc" or
// "9MyError", as its source spells it; the mangled name for anything else.
void PutTypeName(const char *mangled) {
  std::string_view m(mangled);
  const bool in_std = m.substr(0, 2) == "St";
  std::string_view rest = in_std ? m.substr(2) : m;
  std::size_t len = 0, i = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && len < 1000)
    len = len * 10 + static_cast<std::size_t>(rest[i++] - '0');
  const bool plain = i > 0 && rest[0] != '0' && rest.size() - i == len;
  if (!plain) {
    Put(m);
    return;
  }
  if (in_std)
    Put("std::");
  Put(rest.substr(i));
}

} // namespace

// The C++ library's default handler, which std::terminate starts with, is
// this one: the library's own is then left out of a static program, and
// with it its demangler, the largest piece of the C++ runtime in the door.
// Both programs also install it with std::set_terminate, so that it holds
// where the shared library brings its own.
void __gnu_cxx::__verbose_terminate_handler() { TerminateQuietly(); }

void TerminateQuietly() noexcept {
  static bool terminating = false;
  if (terminating) {
    Put("terminate called recursively\n");
    std::abort();
  }
  terminating = true;
  const std::type_info *type = abi::__cxa_current_exception_type();
  if (type == nullptr) {
    Put("terminate called without an active exception\n");
    std::abort();
  }
  Put("terminate called after throwing an instance of '");
  PutTypeName(type->name());
  Put("'\n");
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception &e) {
    Put("  what():  ");
    Put(e.what());
    Put("\n");
  } catch (...) {
  }
  std::abort();
}
