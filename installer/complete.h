// Tab completion of the path answers, found the way the door finds files.
#pragma once

#include <string>
#include <vector>

struct PathCompletion {
  std::string Insert;               // what Tab adds after the cursor
  std::vector<std::string> Choices; // the names that match, when more than one does
};

/// Completes the last component of word, a path in DOS or Linux spelling as
/// typed so far: the entries of its directory (mapped as the door maps it)
/// whose names begin with that component, letter case ignored. One match
/// adds the rest of its name, and a separator after a directory (a
/// backslash when the word is in DOS spelling); several add what they share.
PathCompletion CompletePath(const std::string &word);
