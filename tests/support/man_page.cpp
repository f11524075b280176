/*
 * Scans a man page line by line with two flags, one for being inside the OPTIONS section and one
 * for expecting a tag line, and collects the first word of each tag.
 */
#include "support/man_page.h"

#include <fstream>

#ifndef BRAVIK_SOURCE_DIR
#error "the build names the source tree"
#endif

std::string ManPagePath(const std::string &name) {
  return std::string(BRAVIK_SOURCE_DIR) + "/man/" + name + ".1";
}

std::vector<std::string> ManPageOptions(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  bool inside = false, tag_next = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH")) {
      // Any other .SH heading ends the section.
      inside = line == ".SH OPTIONS";
      continue;
    }
    if (!inside)
      continue;
    if (line.starts_with(".TP") || line.starts_with(".TQ")) {
      tag_next = true;
      continue;
    }
    if (!tag_next)
      continue;
    // Cleared before the tests below, so only the line directly after .TP or .TQ can give an
    // entry.
    tag_next = false;
    std::size_t at = line.find(' ');
    if (!line.starts_with(".B") || at == std::string::npos)
      continue;
    // Without a second space the count is still huge, and substr stops at the line's end.
    std::string word = line.substr(at + 1, line.find(' ', at + 1) - at - 1);
    std::string name;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] == '\\' && i + 1 < word.size() && word[i + 1] == '-')
        ++i;
      name += word[i];
    }
    out.push_back(name);
  }
  return out;
}
