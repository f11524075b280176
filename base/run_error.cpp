#include "base/run_error.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

std::string RunErrorLine(int code, const char *file, int line) {
  // The location is the source file's name folded to 16 bits and the line
  // number, both in hexadecimal, so a report can be traced to its call. Only
  // the name counts: clang gives __builtin_FILE() with the whole path.
  std::uint32_t h = 2166136261u;
  if (const char *slash = std::strrchr(file, '/'))
    file = slash + 1;
  for (const char *c = file; *c; ++c)
    h = (h ^ static_cast<unsigned char>(*c)) * 16777619u;
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", code,
                static_cast<unsigned>((h ^ (h >> 16)) & 0xFFFF),
                static_cast<unsigned>(line & 0xFFFF));
  return text;
}
