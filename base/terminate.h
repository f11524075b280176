// The end of a program that the C++ library could not go on with (memory
// exhausted): the lines that the library's own handler writes, then abort.
#pragma once

/// What std::terminate does in both programs: "terminate called after
/// throwing an instance of 'std::bad_alloc'" and, for a std::exception, its
/// what() on a line of its own, on standard error; then abort(). It writes
/// the lines of the library's default handler, byte for byte, without its
/// demangler: a class name is written as the default handler writes it,
/// other types by their mangled names, as it does when demangling fails.
[[noreturn]] void TerminateQuietly() noexcept;
