// DOS paths as the sysop typed them or the board wrote them, mapped to the
// Linux paths that both programs open.
#pragma once

#include <string>
#include <string_view>

// Looks up an environment variable: its value, empty when it is not set.
using EnvLookup = std::string (*)(const char *name);

// The value of the variable in this process's environment.
std::string ProcessEnv(const char *name);

// The Linux path to open for dos_path. Backslashes become slashes; a leading
// drive letter and colon stands for the directory that the variable
// BRAVIK_DRIVE_<letter> (the letter in capitals) names, looked up with env,
// and for the root when that is empty. Every component that does not exist in
// that spelling takes the name of the entry of its directory that matches it
// ignoring ASCII case (the first in byte order), or keeps its spelling when
// none does, so a new file gets the name as the program spells it. A trailing
// slash stays; repeated slashes count as one.
std::string MapPath(std::string_view dos_path, EnvLookup env);

// The directory that holds the file at path (a Linux path): "." when path has
// no slash, "/" for a file in the root.
std::string DirName(const std::string &path);
