#include "base/terminate.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct TerminateQuirk {}; // a class of no namespace, thrown as itself

namespace {

// Runs end in a child with TerminateQuietly as the terminate handler;
// returns what it wrote on standard error, and whether it ended by abort().
std::string EndOf(const std::function<void()> &end, bool &aborted) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], STDERR_FILENO);
    close(p[0]);
    std::set_terminate(TerminateQuietly);
    // Outside any handler: an exception leaving a noexcept function ends
    // the program, as it ends a program that catches nothing.
    [&end]() noexcept { end(); }();
    _exit(0);
  }
  close(p[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
  return got;
}

// The lines are those of the C++ library's default (verbose) handler.
TEST(TerminateQuietlyTest, WritesTheDefaultHandlersLinesAndAborts) {
  struct Case {
    std::function<void()> end;
    std::string lines;
  } cases[] = {
      {[] { throw std::bad_alloc(); },
       "terminate called after throwing an instance of 'std::bad_alloc'\n"
       "  what():  std::bad_alloc\n"},
      {[] { throw std::length_error("basic_string::_M_create"); },
       "terminate called after throwing an instance of 'std::length_error'\n"
       "  what():  basic_string::_M_create\n"},
      {[] { std::string().substr(3); },
       "terminate called after throwing an instance of 'std::out_of_range'\n"
       "  what():  basic_string::substr: __pos (which is 3) > this->size() (which is 0)\n"},
      {[] { std::function<void()>()(); },
       "terminate called after throwing an instance of 'std::bad_function_call'\n"
       "  what():  bad_function_call\n"},
      {[] { throw TerminateQuirk(); },
       "terminate called after throwing an instance of 'TerminateQuirk'\n"},
      // A type that is no plain class keeps its mangled name, as the default
      // handler writes a name it cannot demangle; only the library's own
      // exceptions, all plain classes of std, reach the programs' handler.
      {[] { throw std::vector<int>(); },
       "terminate called after throwing an instance of 'St6vectorIiSaIiEE'\n"},
      {[] { std::terminate(); }, "terminate called without an active exception\n"},
  };
  for (const Case &c : cases) {
    bool aborted = false;
    EXPECT_EQ(EndOf(c.end, aborted), c.lines);
    EXPECT_TRUE(aborted) << c.lines;
  }
}

} // namespace
